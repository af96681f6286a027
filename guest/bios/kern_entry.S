# Kernel entry points that need exact register control: the exception
# handler, the A/B/C call dispatchers, DeliverEvent (its handler call returns
# at a fixed address) and ChangeThread (a system call with ra untouched).
#include "kernel_layout.h"

    .set noreorder
    .set noat
    .text

# The exception handler the RAM vector jumps to. Every register the
# interrupted code can see is kept (k0 carries the return address). A nested
# exception pushes its frame below the current one on the handler stack.
    .globl k_exception_entry
    .type k_exception_entry, @function
k_exception_entry:
    lui   $k0, %hi(k_exc_k1)
    sw    $k1, %lo(k_exc_k1)($k0)
    lui   $k1, %hi(K_EXC_STACK_BASE)
    addiu $k1, $k1, %lo(K_EXC_STACK_BASE)
    subu  $k1, $sp, $k1
    sltiu $k1, $k1, K_EXC_STACK_SIZE
    bne   $k1, $zero, 1f
    move  $k0, $sp
    lui   $k0, %hi(K_EXC_STACK_TOP)
    addiu $k0, $k0, %lo(K_EXC_STACK_TOP)
1:  addiu $k0, $k0, -XF_SIZE
    sw    $1, XF_REG(1)($k0)
    sw    $2, XF_REG(2)($k0)
    sw    $3, XF_REG(3)($k0)
    sw    $4, XF_REG(4)($k0)
    sw    $5, XF_REG(5)($k0)
    sw    $6, XF_REG(6)($k0)
    sw    $7, XF_REG(7)($k0)
    sw    $8, XF_REG(8)($k0)
    sw    $9, XF_REG(9)($k0)
    sw    $10, XF_REG(10)($k0)
    sw    $11, XF_REG(11)($k0)
    sw    $12, XF_REG(12)($k0)
    sw    $13, XF_REG(13)($k0)
    sw    $14, XF_REG(14)($k0)
    sw    $15, XF_REG(15)($k0)
    sw    $16, XF_REG(16)($k0)
    sw    $17, XF_REG(17)($k0)
    sw    $18, XF_REG(18)($k0)
    sw    $19, XF_REG(19)($k0)
    sw    $20, XF_REG(20)($k0)
    sw    $21, XF_REG(21)($k0)
    sw    $22, XF_REG(22)($k0)
    sw    $23, XF_REG(23)($k0)
    sw    $24, XF_REG(24)($k0)
    sw    $25, XF_REG(25)($k0)
    sw    $28, XF_REG(28)($k0)
    sw    $29, XF_REG(29)($k0)
    sw    $30, XF_REG(30)($k0)
    sw    $31, XF_REG(31)($k0)
    lui   $k1, %hi(k_exc_k1)
    lw    $k1, %lo(k_exc_k1)($k1)
    mfhi  $t0
    mflo  $t1
    sw    $k1, XF_REG(27)($k0)
    sw    $t0, XF_HI($k0)
    sw    $t1, XF_LO($k0)
    mfc0  $t0, $14
    mfc0  $t1, $13
    sw    $t0, XF_EPC($k0)
    sw    $t1, XF_CAUSE($k0)
    move  $sp, $k0
    jal   k_exception
    move  $a0, $sp
    sw    $v0, XF_RESUME($sp)
    lw    $t0, XF_HI($sp)
    lw    $t1, XF_LO($sp)
    mthi  $t0
    mtlo  $t1
    lw    $1, XF_REG(1)($sp)
    lw    $2, XF_REG(2)($sp)
    lw    $3, XF_REG(3)($sp)
    lw    $4, XF_REG(4)($sp)
    lw    $5, XF_REG(5)($sp)
    lw    $6, XF_REG(6)($sp)
    lw    $7, XF_REG(7)($sp)
    lw    $8, XF_REG(8)($sp)
    lw    $9, XF_REG(9)($sp)
    lw    $10, XF_REG(10)($sp)
    lw    $11, XF_REG(11)($sp)
    lw    $12, XF_REG(12)($sp)
    lw    $13, XF_REG(13)($sp)
    lw    $14, XF_REG(14)($sp)
    lw    $15, XF_REG(15)($sp)
    lw    $16, XF_REG(16)($sp)
    lw    $17, XF_REG(17)($sp)
    lw    $18, XF_REG(18)($sp)
    lw    $19, XF_REG(19)($sp)
    lw    $20, XF_REG(20)($sp)
    lw    $21, XF_REG(21)($sp)
    lw    $22, XF_REG(22)($sp)
    lw    $23, XF_REG(23)($sp)
    lw    $24, XF_REG(24)($sp)
    lw    $25, XF_REG(25)($sp)
    lw    $27, XF_REG(27)($sp)
    lw    $28, XF_REG(28)($sp)
    lw    $30, XF_REG(30)($sp)
    lw    $31, XF_REG(31)($sp)
    lw    $k0, XF_RESUME($sp)
    lw    $sp, XF_REG(29)($sp)
    jr    $k0
    rfe
    .size k_exception_entry, . - k_exception_entry

# A0h/B0h/C0h: t1 is the function number; unknown numbers return 0.
.macro CALL_TABLE name, table, count
    .globl \name
    .type \name, @function
\name:
    sltiu $t0, $t1, \count
    beq   $t0, $zero, 1f
    sll   $t0, $t1, 2
    lui   $t2, %hi(\table)
    addu  $t2, $t2, $t0
    lw    $t2, %lo(\table)($t2)
    nop
    jr    $t2
    nop
1:  jr    $ra
    move  $v0, $zero
    .size \name, . - \name
.endm

    CALL_TABLE k_a_call, k_a_table, K_A_COUNT
    CALL_TABLE k_b_call, k_b_table, K_B_COUNT
    CALL_TABLE k_c_call, k_c_table, K_C_COUNT

# B(07h) DeliverEvent(class, spec): every enabled block of that class and spec
# becomes ready (mode 2000h) or has its handler called (mode 1000h). The
# handler returns at k_deliver_event_ret with the caller's stack below ours.
    .globl k_deliver_event
    .type k_deliver_event, @function
k_deliver_event:
    addiu $sp, $sp, -40
    sw    $ra, 36($sp)
    sw    $s0, 16($sp)
    sw    $s1, 20($sp)
    sw    $s2, 24($sp)
    sw    $s3, 28($sp)
    lui   $t0, %hi(K_EVCB_ARRAY)
    lw    $s0, %lo(K_EVCB_ARRAY)($t0)
    lw    $s1, %lo(K_EVCB_ARRAY_SIZE)($t0)
    move  $s2, $a0
    beq   $s0, $zero, 9f
    move  $s3, $a1
2:  sltiu $t0, $s1, K_EVCB_BYTES
    bne   $t0, $zero, 9f
    nop
    lw    $t0, 4($s0)
    li    $t1, EV_ENABLED
    bne   $t0, $t1, 3f
    nop
    lw    $t0, 0($s0)
    nop
    bne   $t0, $s2, 3f
    nop
    lw    $t0, 8($s0)
    nop
    bne   $t0, $s3, 3f
    nop
    lw    $t0, 12($s0)
    li    $t1, EV_MODE_READY
    bne   $t0, $t1, 4f
    li    $t1, EV_MODE_CALL
    li    $t1, EV_READY
    b     3f
    sw    $t1, 4($s0)
4:  bne   $t0, $t1, 3f
    nop
    lw    $t2, 16($s0)
    nop
    beq   $t2, $zero, 3f
    nop
    jalr  $t2
    nop
    .globl k_deliver_event_ret
k_deliver_event_ret:
3:  addiu $s0, $s0, K_EVCB_BYTES
    b     2b
    addiu $s1, $s1, -K_EVCB_BYTES
9:  lw    $ra, 36($sp)
    lw    $s0, 16($sp)
    lw    $s1, 20($sp)
    lw    $s2, 24($sp)
    lw    $s3, 28($sp)
    addiu $sp, $sp, 40
    jr    $ra
    move  $v0, $zero
    .size k_deliver_event, . - k_deliver_event

# B(10h) ChangeThread(handle): system call 3 with the TCB address in a1. The
# calling thread resumes at ra with v0 = 1.
    .globl k_change_thread
    .type k_change_thread, @function
k_change_thread:
    lui   $t0, %hi(K_TCB_ARRAY)
    lw    $t0, %lo(K_TCB_ARRAY)($t0)
    andi  $t1, $a0, 0xFFFF
    sll   $t2, $t1, 6
    sll   $t1, $t1, 7
    addu  $t1, $t1, $t2
    addu  $a1, $t0, $t1
    li    $a0, 3
    li    $v0, 1
    syscall
    jr    $ra
    li    $v0, 1
    .size k_change_thread, . - k_change_thread
