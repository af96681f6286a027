/* Threads switching through the kernel: the boot thread starts A, A and B
   switch back and forth, B's function returns (control goes back to A, which
   switched to it last), A switches to the boot thread, which switches to A
   again, and A's function returns (back to the boot thread). Every step is
   logged with the kernel's current thread; values that a thread keeps across
   its switches are checked when it runs again. */
#include "lib/kernel.h"
#include "tests/results.h" /* OPAQUE */
#include "tests/threads.h"

#define STACK_WORDS 512u

static unsigned s_stack_a[STACK_WORDS] __attribute__((aligned(8)));
static unsigned s_stack_b[STACK_WORDS] __attribute__((aligned(8)));
static unsigned s_thread_a, s_thread_b;

#define RES ((volatile unsigned *)THREADS_RESULTS_ADDR)

static unsigned current_tcb(void) {
    unsigned pcb = *(volatile unsigned *)(0x80000000u | KERN_PCB_PTR);
    return pcb ? *(volatile unsigned *)pcb : 0;
}

static void step(unsigned code) {
    unsigned n = RES[THREADS_W_STEPS];
    if (n < THREADS_MAX_STEPS) {
        RES[THREADS_W_LOG + 2u * n] = code;
        RES[THREADS_W_LOG + 2u * n + 1u] = current_tcb();
    }
    RES[THREADS_W_STEPS] = n + 1u;
}

/* Switches to another thread; when this one runs again, checks the values it
   kept in registers or on its stack meanwhile and logs its next step. */
static void hand_over(unsigned to, unsigned kept, unsigned next_step) {
    unsigned mine = OPAQUE(kept ^ 0x5A5A5A5Au);
    kern_change_thread(to);
    if ((mine ^ 0x5A5A5A5Au) != kept) RES[THREADS_W_BAD]++;
    step(next_step);
}

static void thread_b(void) {
    step(THREADS_STEP(3, 1));
    hand_over(s_thread_a, 0xB0B0B0B0u, THREADS_STEP(3, 2));
}

static void thread_a(void) {
    step(THREADS_STEP(2, 1));
    hand_over(s_thread_b, 0xA0A0A0A1u, THREADS_STEP(2, 2));
    hand_over(s_thread_b, 0xA0A0A0A2u, THREADS_STEP(2, 3));
    hand_over(KERN_BOOT_THREAD, 0xA0A0A0A3u, THREADS_STEP(2, 4));
}

void test_main(void) {
    for (unsigned i = 0; i < THREADS_RESULTS_WORDS; i++) RES[i] = 0;
    RES[THREADS_W_MAGIC] = THREADS_MAGIC;
    RES[THREADS_W_STATE] = 1;
    s_thread_a = kern_open_thread(thread_a, (unsigned)&s_stack_a[STACK_WORDS], 0);
    s_thread_b = kern_open_thread(thread_b, (unsigned)&s_stack_b[STACK_WORDS], 0);
    RES[THREADS_W_THREAD_A] = s_thread_a;
    RES[THREADS_W_THREAD_B] = s_thread_b;
    step(THREADS_STEP(1, 1));
    hand_over(s_thread_a, 0x10101011u, THREADS_STEP(1, 2));
    hand_over(s_thread_a, 0x10101012u, THREADS_STEP(1, 3));
    kern_close_thread(s_thread_b);
    kern_close_thread(s_thread_a);
    RES[THREADS_W_STATE] = 2;
}
