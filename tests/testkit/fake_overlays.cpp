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
