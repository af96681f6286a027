// VBlank tick, reduced to what keeps the guest running until the VBlank module
// is built: field flag, status poll counter and the VBlank interrupt. Nothing is
// presented and no present is ever owed.
#include "core/interrupts.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"

void gpu_vblank_tick() {
    const int32_t old_lcf = lcf;
    lcf ^= 1;
    if (vertical_interlace) interlace_field = old_lcf;
    gpustat_poll_count = 0;
    psx_irq_raise(PSX_IRQ_VBLANK, 0);
}

void gpu_vblank_flush_present() {}
void gpu_vblank_clear_deferred_present() {}
