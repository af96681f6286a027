// Fake host volume, in an object of its own so that a test linking the real
// on-screen overlay can still take the rest of the fake host frame.
#include "tests/testkit/fakes.h"
#include "video/host_osd.h"

int host_volume_get() { return fake_video().volume; }
