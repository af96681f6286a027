# Cases the MIPS manuals leave to the implementation, as the console's CPU
# does them, and traps. Console only (not compared with qemu).
    .set noreorder
    .set noat
    .text

    # DIV/DIVU corners into results 0..9
    .globl test_main
    .type test_main, @function
test_main:
    la    $t9, results
    li    $t0, 0x80000000
    li    $t1, -1
    div   $zero, $t0, $t1
    mflo  $t2
    mfhi  $t3
    sw    $t2, 0($t9)
    sw    $t3, 4($t9)
    li    $t0, -5
    div   $zero, $t0, $zero
    mflo  $t2
    mfhi  $t3
    sw    $t2, 8($t9)
    sw    $t3, 12($t9)
    li    $t0, 5
    div   $zero, $t0, $zero
    mflo  $t2
    mfhi  $t3
    sw    $t2, 16($t9)
    sw    $t3, 20($t9)
    li    $t0, 7
    divu  $zero, $t0, $zero
    mflo  $t2
    mfhi  $t3
    sw    $t2, 24($t9)
    sw    $t3, 28($t9)
    # ADDU wraps where ADD would trap
    li    $t0, 0x7FFFFFFF
    addiu $t1, $zero, 1
    addu  $t2, $t0, $t1
    sw    $t2, 32($t9)
    jr    $ra
    nop
    .size test_main, . - test_main

    # ADD of 0x7FFFFFFF and 1: overflow; v0 keeps 0x1234
    .globl corner_add_overflow
    .type corner_add_overflow, @function
corner_add_overflow:
    li    $v0, 0x1234
    li    $t0, 0x7FFFFFFF
    li    $t1, 1
    .globl corner_add_site
corner_add_site:
    add   $v0, $t0, $t1
    jr    $ra
    nop
    .size corner_add_overflow, . - corner_add_overflow

    # a word that is no instruction
    .globl corner_invalid
    .type corner_invalid, @function
corner_invalid:
    nop
    .globl corner_invalid_site
corner_invalid_site:
    .word 0xFC000000
    jr    $ra
    nop
    .size corner_invalid, . - corner_invalid
