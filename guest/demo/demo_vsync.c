/* The variables of the vertical-blank query and its use by the VBlank handler. */
#include "demo/demo_vsync.h"

#define VAR(a) (*(volatile unsigned *)(a))

void demo_vsync_init(void) {
    VAR(DEMO_VSYNC_COUNTER) = 0;
    VAR(DEMO_VSYNC_GPUSTAT_PTR) = 0x1F801814u;
    VAR(DEMO_VSYNC_TIMER1_PTR) = 0x1F801110u;
    VAR(DEMO_VSYNC_TIMER1_MARK) = 0;
}

unsigned demo_vsync_tick(void) {
    VAR(DEMO_VSYNC_COUNTER)++;
    return demo_vsync_query(-1);
}
