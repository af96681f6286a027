/* Where the kernel keeps its tables, stacks and the side-load area. Shared by
   the boot, the kernel and the assembly (only #defines here). */
#ifndef VANDREL_BIOS_KERNEL_LAYOUT_H
#define VANDREL_BIOS_KERNEL_LAYOUT_H

/* Kernel table words in low RAM. */
#define K_PCB_PTR 0x80000108      /* process control block; its first word is the current TCB */
#define K_TCB_ARRAY 0x80000110
#define K_TCB_ARRAY_SIZE 0x80000114
#define K_EVCB_ARRAY 0x80000120
#define K_EVCB_ARRAY_SIZE 0x80000124

#define K_TCB_COUNT 4
#define K_TCB_BYTES 192
#define K_EVCB_COUNT 16
#define K_EVCB_BYTES 28

#define TCB_IN_USE 0x4000
#define TCB_FREE 0x1000

#define EV_FREE 0
#define EV_DISABLED 0x1000
#define EV_ENABLED 0x2000
#define EV_READY 0x4000
#define EV_MODE_CALL 0x1000
#define EV_MODE_READY 0x2000

/* Vectors the boot writes into RAM. */
#define K_EXC_VECTOR 0x80000080
#define K_A_VECTOR 0x800000A0
#define K_B_VECTOR 0x800000B0
#define K_C_VECTOR 0x800000C0

/* Entries of the A, B and C call tables (function numbers below these). */
#define K_A_COUNT 0x01
#define K_B_COUNT 0x11
#define K_C_COUNT 0x01

/* Stacks, inside kernel RAM (below 0xF000): the boot thread's while the boot
   code runs, and the exception handler's. */
#define K_BOOT_STACK_TOP 0x8000DFF0
#define K_EXC_STACK_BASE 0x8000E000
#define K_EXC_STACK_TOP 0x8000EFF0
#define K_EXC_STACK_SIZE (K_EXC_STACK_TOP - K_EXC_STACK_BASE)

/* 0x8000F000: the record of what the boot did (boot_record.h). */

/* The runner leaves a PS-X EXE header here (and the text at its load address);
   the disc boot reads the header of the disc's executable to the same place. */
#define K_SIDELOAD_HEADER 0x8000F800
#define K_DEFAULT_GAME_SP 0x801FFF00

#define K_SHELL_RAM 0x80030000
#define K_SHELL_STASH_WORDS 512   /* the shell is at most this many words */

/* Interrupt controller and the interrupt events. */
#define IO_I_STAT 0x1F801070
#define IO_I_MASK 0x1F801074
#define EV_CLASS_VBLANK 0xF2000003
#define EV_CLASS_RCNT0 0xF2000000
#define EV_CLASS_CDROM 0xF0000003
#define EV_SPEC_INTERRUPT 0x0002

/* Exception frame on the handler stack: 16 bytes of argument space for the C
   call, then r0..r31, HI, LO, EPC, Cause and the resume address. */
#define XF_REG(i) (16 + 4 * (i))
#define XF_HI 144
#define XF_LO 148
#define XF_EPC 152
#define XF_CAUSE 156
#define XF_RESUME 160
#define XF_SIZE 168

#endif
