// Fake overlay capture hooks: the DMA controller's calls are recorded only.
#include "overlays/overlay_capture.h"
#include "tests/testkit/fakes_internal.h"
#include "tests/testkit/spy.h"

// The DMA controller reaches this fake only through the core's slots.
extern "C" const int vandrel_fake_overlays_anchor = 1;
static const FakeResetRegistration s_wire([] { overlay_capture_hooks_install(); });

void overlay_capture_before_dma(uint32_t addr, uint32_t len) { spy_record("overlay_capture_before_dma", addr, len); }
void overlay_capture_on_dma(uint32_t addr, uint32_t len, const uint8_t* data) {
    spy_record("overlay_capture_on_dma", addr, len, fake_ptr(data));
}
void overlay_capture_before_state_load() { spy_record("overlay_capture_before_state_load"); }
void overlay_capture_after_state_load() { spy_record("overlay_capture_after_state_load"); }
// The capture counters the host frame's diagnostics read: nothing captured.
// Weak, so that a test with the real capture store gets the real ones.
__attribute__((weak)) void overlay_autocapture_get_status(int* enabled, uint32_t* accepted, uint64_t* growth) {
    if (enabled) *enabled = 0;
    if (accepted) *accepted = 0;
    if (growth) *growth = 0;
}
__attribute__((weak)) int overlay_capture_count() { return 0; }
