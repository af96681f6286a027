/* Event control blocks: B(08h)..B(0Dh) (DeliverEvent is in assembly), and the
   interrupt side of the exception handler that delivers the VBlank and
   root-counter events. */
#include "kernel.h"

#define IO(a) (*(volatile uint32_t*)(a))

/* The block array as the kernel table words describe it. */
static volatile EventBlock* event_blocks(uint32_t* count) {
    volatile EventBlock* b = (volatile EventBlock*)IO(K_EVCB_ARRAY);
    *count = b ? IO(K_EVCB_ARRAY_SIZE) / K_EVCB_BYTES : 0;
    return b;
}

/* The block of an event handle, or null for a handle outside the array. */
static volatile EventBlock* block_of(uint32_t event) {
    uint32_t count;
    volatile EventBlock* b = event_blocks(&count);
    uint32_t i = event & 0xFFFF;
    return i < count ? &b[i] : 0;
}

uint32_t k_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler) {
    uint32_t count;
    volatile EventBlock* b = event_blocks(&count);
    for (uint32_t i = 0; i < count; i++) {
        if (b[i].status != EV_FREE) continue;
        b[i].cls = cls;
        b[i].spec = spec;
        b[i].mode = mode;
        b[i].handler = handler;
        b[i].status = EV_DISABLED;
        return 0xF1000000u | i;
    }
    return 0xFFFFFFFFu;
}

uint32_t k_close_event(uint32_t event) {
    volatile EventBlock* e = block_of(event);
    if (e) e->status = EV_FREE;
    return 1;
}

/* Waits until the event is ready and re-arms it; 0 when it is not enabled. */
uint32_t k_wait_event(uint32_t event) {
    volatile EventBlock* e = block_of(event);
    if (!e) return 0;
    for (;;) {
        uint32_t st = e->status;
        if (st == EV_READY) {
            e->status = EV_ENABLED;
            return 1;
        }
        if (st != EV_ENABLED) return 0;
    }
}

uint32_t k_test_event(uint32_t event) {
    volatile EventBlock* e = block_of(event);
    if (!e || e->status != EV_READY) return 0;
    e->status = EV_ENABLED;
    return 1;
}

uint32_t k_enable_event(uint32_t event) {
    volatile EventBlock* e = block_of(event);
    if (e && e->status != EV_FREE) e->status = EV_ENABLED;
    return 1;
}

uint32_t k_disable_event(uint32_t event) {
    volatile EventBlock* e = block_of(event);
    if (e && e->status != EV_FREE) e->status = EV_DISABLED;
    return 1;
}

uint32_t k_unknown_call(void) { return 0; }

/* Acknowledges the enabled pending lines, then delivers their events. The
   CD-ROM event's handler answers the drive itself. */
static void service_interrupts(void) {
    uint32_t pending = IO(IO_I_STAT) & IO(IO_I_MASK);
    IO(IO_I_STAT) = ~pending;
    if (pending & 1) k_deliver_event(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT);
    if (pending & 4) k_deliver_event(EV_CLASS_CDROM, EV_SPEC_INTERRUPT);
    for (uint32_t n = 0; n < 3; n++)
        if (pending & (0x10u << n)) k_deliver_event(EV_CLASS_RCNT0 + n, EV_SPEC_INTERRUPT);
}

/* Called by the exception entry with its frame; answers where to resume:
   the interrupted instruction after an interrupt, the next one otherwise. */
uint32_t k_exception(uint32_t* frame) {
    uint32_t code = (frame[XF_CAUSE / 4] >> 2) & 31;
    uint32_t epc = frame[XF_EPC / 4];
    if (code == 0) {
        service_interrupts();
        return epc;
    }
    return epc + 4;
}
