// Fake host frame.
#include "tests/testkit/fakes.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"
#include "video/gl_backend.h"
#include "video/host_frame.h"
#include "video/netplay_hooks.h"

FakeVideo& fake_video() {
    static FakeVideo s_fake;
    return s_fake;
}

// Also drops the on_present callback, so one test's callback cannot run in the next.
static const FakeResetRegistration s_reset([] {
    fake_video() = FakeVideo{};
});

// Weak: a test that links the real host frame gets the real one.
__attribute__((weak)) HostFrameResult sdl_vblank_present_body() {
    spy_record("sdl_vblank_present_body");
    // Runs after the log entry, so whatever the callback records follows sdl_vblank_present_body
    // in the log.
    if (fake_video().on_present) fake_video().on_present();
    return HostFrameResult{0, 0, -1};
}

const GpuRendererBackend* gl_backend_get() {
    spy_record("gl_backend_get");
    // Null until a test sets it, for example to recording_backend().
    return fake_video().gl_backend;
}
const GpuRendererBackend* vk_backend_get() {
    spy_record("vk_backend_get");
    // Has no control: a test can script a GL backend but not this one.
    return nullptr;
}

__attribute__((weak)) int netplay_sdl_start_held(int slot) {
    spy_record("netplay_sdl_start_held", static_cast<uint64_t>(slot));
    // The slot is logged but does not select the answer; every slot gets the same one.
    return fake_video().netplay_start_held;
}
__attribute__((weak)) void psx_frontend_on_rb_snap_loaded() { spy_record("psx_frontend_on_rb_snap_loaded"); }
