/* The kernel's C side: its data and the functions the call tables name. */
#ifndef VANDREL_BIOS_KERNEL_H
#define VANDREL_BIOS_KERNEL_H
#include <stdint.h>

#include "kernel_layout.h"

typedef struct {
    uint32_t cls, status, spec, mode, handler, reserved[2];
} EventBlock;

typedef struct {
    uint32_t status, unused;
    uint32_t regs[32];
    uint32_t pc, hi, lo, sr, cause;
    uint32_t rest[(K_TCB_BYTES - 0x9C) / 4];
} ThreadBlock;

typedef void (*KernelFn)(void);  /* any kernel function; the tables cast */

/* Kernel data (zeroed by the boot before it fills the tables). */
extern uint32_t k_pcb[4];
extern ThreadBlock k_tcbs[K_TCB_COUNT];
extern EventBlock k_evcbs[K_EVCB_COUNT];
extern uint32_t k_exc_k1;

extern const KernelFn k_a_table[K_A_COUNT];
extern const KernelFn k_b_table[K_B_COUNT];
extern const KernelFn k_c_table[K_C_COUNT];

/* Assembly entry points. */
void k_exception_entry(void);
void k_a_call(void);
void k_b_call(void);
void k_c_call(void);
uint32_t k_deliver_event(uint32_t cls, uint32_t spec);
uint32_t k_change_thread(uint32_t handle);

/* C services. */
uint32_t k_exception(uint32_t* frame);
uint32_t k_unknown_call(void);
uint32_t k_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler);
uint32_t k_close_event(uint32_t event);
uint32_t k_wait_event(uint32_t event);
uint32_t k_test_event(uint32_t event);
uint32_t k_enable_event(uint32_t event);
uint32_t k_disable_event(uint32_t event);
uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
uint32_t k_close_thread(uint32_t handle);

#endif
