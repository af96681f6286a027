# The instruction forms the C body leaves to chance: trapping arithmetic that
# does not overflow, XORI, immediates compared unsigned, variable shifts by 32
# or more (only the low five bits count), HI/LO moves. Results from word 160.
    .set noreorder
    .set noat
    .text
    .globl test_alu
    .type test_alu, @function
test_alu:
    la    $t9, results + 160 * 4
    li    $t0, 0x7FFFFFF0
    li    $t1, 0xF
    add   $t2, $t0, $t1
    sw    $t2, 0($t9)
    addi  $t2, $t0, 15
    sw    $t2, 4($t9)
    sub   $t2, $t1, $t0
    sw    $t2, 8($t9)
    addi  $t2, $t1, -100
    sw    $t2, 12($t9)
    xori  $t2, $t0, 0xFFFF
    sw    $t2, 16($t9)
    sltiu $t2, $t1, -1
    sw    $t2, 20($t9)
    slti  $t2, $t1, -1
    sw    $t2, 24($t9)
    li    $t4, 36
    srav  $t2, $t0, $t4
    sw    $t2, 28($t9)
    li    $t4, 33
    sllv  $t2, $t0, $t4
    sw    $t2, 32($t9)
    srlv  $t2, $t0, $t4
    sw    $t2, 36($t9)
    mthi  $t0
    mtlo  $t1
    mfhi  $t2
    mflo  $t3
    sw    $t2, 40($t9)
    sw    $t3, 44($t9)
    nor   $t2, $zero, $zero
    sw    $t2, 48($t9)
    li    $t0, -7
    addi  $t2, $t0, -0x8000
    sw    $t2, 52($t9)
    jr    $ra
    nop
    .size test_alu, . - test_alu
