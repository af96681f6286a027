// Tests that link the real data shards with the machine run with it wired to
// its slots, as the start-up wires it.
#include "disc/data_shards.h"
#include "tests/testkit/fakes_internal.h"

static const FakeResetRegistration s_connect([] { ds_notes_install(); });
