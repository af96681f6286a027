# Call stubs of the kernel interface: a jump through the A, B or C vector with
# the function number in t1 (set in the delay slot), and the system calls with
# their number in a0.
    .set noreorder
    .set noat
    .text

.macro KCALL name, vector, number
    .globl \name
    .type \name, @function
\name:
    li    $t2, \vector
    jr    $t2
    li    $t1, \number
    .size \name, . - \name
.endm

.macro KSYSCALL name, number
    .globl \name
    .type \name, @function
\name:
    move  $a1, $a0
    li    $a0, \number
    syscall
    jr    $ra
    nop
    .size \name, . - \name
.endm

    KSYSCALL kern_enter_critical, 1
    KSYSCALL kern_exit_critical, 2
    KSYSCALL kern_switch_to_tcb, 3

    KCALL kern_deliver_event, 0xB0, 0x07
    KCALL kern_open_event, 0xB0, 0x08
    KCALL kern_close_event, 0xB0, 0x09
    KCALL kern_wait_event, 0xB0, 0x0A
    KCALL kern_test_event, 0xB0, 0x0B
    KCALL kern_enable_event, 0xB0, 0x0C
    KCALL kern_disable_event, 0xB0, 0x0D
    KCALL kern_open_thread, 0xB0, 0x0E
    KCALL kern_close_thread, 0xB0, 0x0F
    KCALL kern_change_thread, 0xB0, 0x10
