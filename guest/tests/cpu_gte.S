# Coprocessor 2 transfers and a GTE command. Console only.
    .set noreorder
    .set noat
    .text
    .globl test_main
    .type test_main, @function
test_main:
    la    $t9, results
    # NCLIP over three screen points: (3,5), (1,9), (8,2)
    li    $t0, 0x00050003
    mtc2  $t0, $12
    li    $t0, 0x00090001
    mtc2  $t0, $13
    li    $t0, 0x00020008
    mtc2  $t0, $14
    nop
    .word 0x4B400006
    nop
    nop
    mfc2  $t1, $24
    nop
    sw    $t1, 0($t9)
    # a data and a control register written and read back
    li    $t0, 0x12345678
    mtc2  $t0, $0
    ctc2  $t0, $0
    nop
    mfc2  $t2, $0
    cfc2  $t3, $0
    nop
    sw    $t2, 4($t9)
    sw    $t3, 8($t9)
    # a word through the GTE: memory to RGBC and back
    li    $t0, 0xA1B2C3D4
    sw    $t0, 12($t9)
    lwc2  $6, 12($t9)
    nop
    swc2  $6, 16($t9)
    jr    $ra
    nop
    .size test_main, . - test_main
