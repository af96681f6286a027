/* Thread control blocks: B(0Eh) OpenThread and B(0Fh) CloseThread
   (ChangeThread is a system call, in assembly). */
#include "kernel.h"

/* Stored status register of a new thread: after the pop on resume it has
   interrupts enabled (IEc) with the interrupt-controller line unmasked. */
#define NEW_THREAD_SR 0x00000404u

uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
    volatile ThreadBlock* t = (volatile ThreadBlock*)*(volatile uint32_t*)K_TCB_ARRAY;
    for (uint32_t i = 0; i < K_TCB_COUNT; i++) {
        if (t[i].status == TCB_IN_USE) continue;
        for (uint32_t r = 0; r < 32; r++) t[i].regs[r] = 0;
        t[i].regs[28] = gp;
        t[i].regs[29] = sp;
        t[i].regs[30] = sp;
        t[i].pc = pc;
        t[i].hi = 0;
        t[i].lo = 0;
        t[i].sr = NEW_THREAD_SR;
        t[i].cause = 0;
        t[i].status = TCB_IN_USE;
        return 0xFF000000u | i;
    }
    return 0xFFFFFFFFu;
}

uint32_t k_close_thread(uint32_t handle) {
    uint32_t i = handle & 0xFFFF;
    volatile ThreadBlock* t = (volatile ThreadBlock*)*(volatile uint32_t*)K_TCB_ARRAY;
    if (i < K_TCB_COUNT) t[i].status = TCB_FREE;
    return 1;
}
