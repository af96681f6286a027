/* The kernel's tables and the A, B and C call tables. */
#include "kernel.h"

uint32_t k_pcb[4];
ThreadBlock k_tcbs[K_TCB_COUNT];
EventBlock k_evcbs[K_EVCB_COUNT];
uint32_t k_exc_k1;

#define FN(f) ((KernelFn)(f))
#define UNKNOWN FN(k_unknown_call)

const KernelFn k_a_table[K_A_COUNT] = {UNKNOWN};

/* Position is the function number, so order is fixed: entry 7 is k_deliver_event, entry 0x10
   k_change_thread. Raising K_B_COUNT without adding entries leaves null pointers at the end, not
   k_unknown_call. */
const KernelFn k_b_table[K_B_COUNT] = {
    UNKNOWN,             UNKNOWN,         UNKNOWN,           UNKNOWN,
    UNKNOWN,             UNKNOWN,         UNKNOWN,           FN(k_deliver_event),
    FN(k_open_event),    FN(k_close_event), FN(k_wait_event), FN(k_test_event),
    FN(k_enable_event),  FN(k_disable_event), FN(k_open_thread), FN(k_close_thread),
    FN(k_change_thread),
};

const KernelFn k_c_table[K_C_COUNT] = {UNKNOWN};
