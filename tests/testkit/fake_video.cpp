// Fake host frame.
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"
#include "video/host_frame.h"

FakeVideo& fake_video() {
    static FakeVideo s_fake;
    return s_fake;
}

static const FakeResetRegistration s_reset([] { fake_video() = FakeVideo{}; });

void sdl_vblank_present_body() {
    spy_record("sdl_vblank_present_body");
    if (fake_video().on_present) fake_video().on_present();
}
