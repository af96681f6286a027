/*
 * Latches a press on pad 1 from a VBlank handler while the demo loads. attract_start arms the
 * handler; attract_stop closes the event first and only then turns a latched press into flags.
 */
#include "demo/demo_attract.h"

#include "demo/demo_results.h"
#include "lib/hw.h"
#include "lib/kernel.h"
#include "lib/pad.h"

#define R ((volatile DemoResults *)DEMO_RESULTS_ADDR)

static unsigned s_event = KERN_NO_HANDLE;
static volatile unsigned s_pressed; /* written by the handler only */

static void attract_on_vblank(void) {
    PadReply p;
    /* A button that is down reads 0, so inverting leaves a 1 for each one held: 0xBFFF gives
       0x4000. */
    if (pad_read(0, &p) && (~p.buttons & 0xFFFFu)) s_pressed = 1;
    R->attract_polls++;
}

void attract_start(void) {
    s_pressed = 0;
    kern_enter_critical();
    s_event = kern_open_event(KERN_CLASS_VBLANK, KERN_SPEC_INTERRUPT, KERN_EVENT_CALL, attract_on_vblank);
    if (s_event != KERN_NO_HANDLE) kern_enable_event(s_event);
    HW_I_MASK |= 1u << HW_IRQ_VBLANK;
    kern_exit_critical();
}

void attract_stop(void) {
    if (s_event == KERN_NO_HANDLE) return;
    kern_enter_critical();
    kern_close_event(s_event);
    kern_exit_critical();
    s_event = KERN_NO_HANDLE;
    if (s_pressed) R->flags |= DEMO_FLAG_PLAY | DEMO_FLAG_EARLY_PRESS;
}
