/* The game side of our kernel's interface: the A/B/C functions and the system
   calls, each a small assembly stub (kernel_calls.S). Arguments and results as
   in C; the kernel takes them in a0..a3 and answers in v0. */
#pragma once

/* Event classes the kernel delivers from its interrupt handler, and their spec. */
#define KERN_CLASS_VBLANK 0xF2000003u
#define KERN_CLASS_RCNT(n) (0xF2000000u + (unsigned)(n)) /* root counter n = 0..2 */
#define KERN_CLASS_CDROM 0xF0000003u
#define KERN_SPEC_INTERRUPT 0x0002u

/* Event modes: call the handler on delivery, or mark the event ready. */
#define KERN_EVENT_CALL 0x1000u
#define KERN_EVENT_READY 0x2000u

/* Handles: events are 0xF1000000 | index, threads 0xFF000000 | index. */
#define KERN_NO_HANDLE 0xFFFFFFFFu
#define KERN_BOOT_THREAD 0xFF000000u /* the thread the game was started on */

/* Kernel words: the process control block (first word: the current thread
   control block), the thread control block array and its size in bytes. */
#define KERN_PCB_PTR 0x108u
#define KERN_TCB_ARRAY 0x110u
#define KERN_TCB_ARRAY_BYTES 0x114u
#define KERN_TCB_BYTES 192u

/* System calls. */
unsigned kern_enter_critical(void); /* interrupts off; answers 1 when they were on */
void kern_exit_critical(void);      /* interrupts on */
void kern_switch_to_tcb(unsigned tcb); /* change thread straight to a thread control block */

/* Events. */
void kern_deliver_event(unsigned cls, unsigned spec);
unsigned kern_open_event(unsigned cls, unsigned spec, unsigned mode, void (*handler)(void));
int kern_close_event(unsigned ev);
int kern_wait_event(unsigned ev);
int kern_test_event(unsigned ev); /* 1 once when delivered (mode KERN_EVENT_READY) */
int kern_enable_event(unsigned ev);
int kern_disable_event(unsigned ev);

/* Threads. A thread function that returns hands control back to the thread
   that last switched to it. */
unsigned kern_open_thread(void (*entry)(void), unsigned sp, unsigned gp);
int kern_close_thread(unsigned thread);
int kern_change_thread(unsigned thread);
