# Loads and stores of every width and sign, and the unaligned-word
# instructions at every byte offset. Results from word 32.
    .set noreorder
    .set noat

    .data
    .align 2
mem_src:
    .byte 0x80, 0x7F, 0x01, 0xFE, 0x11, 0x22, 0x33, 0x44
    .byte 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC

    .bss
    .align 2
mem_dst:
    .space 64

    .text
    .globl test_mem
    .type test_mem, @function
test_mem:
    la    $t9, results + 32 * 4
    la    $t8, mem_src
    # signed and unsigned bytes and halfwords, a word
    lb    $t0, 0($t8)
    lbu   $t1, 0($t8)
    lb    $t2, 1($t8)
    lh    $t3, 0($t8)
    lhu   $t4, 0($t8)
    lh    $t5, 2($t8)
    lhu   $t6, 2($t8)
    lw    $t7, 4($t8)
    sw    $t0, 0($t9)
    sw    $t1, 4($t9)
    sw    $t2, 8($t9)
    sw    $t3, 12($t9)
    sw    $t4, 16($t9)
    sw    $t5, 20($t9)
    sw    $t6, 24($t9)
    sw    $t7, 28($t9)
    # LWL and LWR alone at each offset, into a known old value
    li    $t0, 0xA5A5A5A5
    move  $t1, $t0
    move  $t2, $t0
    move  $t3, $t0
    lwl   $t0, 4($t8)
    lwl   $t1, 5($t8)
    lwl   $t2, 6($t8)
    lwl   $t3, 7($t8)
    nop
    sw    $t0, 32($t9)
    sw    $t1, 36($t9)
    sw    $t2, 40($t9)
    sw    $t3, 44($t9)
    li    $t0, 0x5A5A5A5A
    move  $t1, $t0
    move  $t2, $t0
    move  $t3, $t0
    lwr   $t0, 4($t8)
    lwr   $t1, 5($t8)
    lwr   $t2, 6($t8)
    lwr   $t3, 7($t8)
    nop
    sw    $t0, 48($t9)
    sw    $t1, 52($t9)
    sw    $t2, 56($t9)
    sw    $t3, 60($t9)
    # unaligned word loads as LWR/LWL pairs at offsets 1, 2 and 3
    lwr   $t0, 1($t8)
    lwl   $t0, 4($t8)
    lwr   $t1, 2($t8)
    lwl   $t1, 5($t8)
    lwr   $t2, 3($t8)
    lwl   $t2, 6($t8)
    nop
    sw    $t0, 64($t9)
    sw    $t1, 68($t9)
    sw    $t2, 72($t9)
    # SWL and SWR at each offset over the word 0xAABBCCDD
    la    $t7, mem_dst
    li    $t0, 0xAABBCCDD
    li    $t1, 0x11223344
    sw    $t0, 0($t7)
    sw    $t0, 4($t7)
    sw    $t0, 8($t7)
    sw    $t0, 12($t7)
    sw    $t0, 16($t7)
    sw    $t0, 20($t7)
    sw    $t0, 24($t7)
    sw    $t0, 28($t7)
    sw    $zero, 32($t7)
    sw    $zero, 36($t7)
    sw    $zero, 40($t7)
    sw    $zero, 44($t7)
    sw    $zero, 48($t7)
    swl   $t1, 0($t7)
    swl   $t1, 5($t7)
    swl   $t1, 10($t7)
    swl   $t1, 15($t7)
    swr   $t1, 16($t7)
    swr   $t1, 21($t7)
    swr   $t1, 26($t7)
    swr   $t1, 31($t7)
    # an unaligned word store as a SWR/SWL pair at offset 33
    swr   $t1, 33($t7)
    swl   $t1, 36($t7)
    # bytes and halfwords
    li    $t2, 0x89ABCDEF
    sb    $t2, 40($t7)
    sb    $t2, 43($t7)
    sh    $t2, 44($t7)
    sh    $t2, 50($t7)
    # copy mem_dst[0..52) to results 51..63
    li    $t3, 13
1:  lw    $t4, 0($t7)
    addiu $t3, $t3, -1
    sw    $t4, 80($t9)
    addiu $t7, $t7, 4
    bne   $t3, $zero, 1b
    addiu $t9, $t9, 4
    jr    $ra
    nop
    .size test_mem, . - test_mem
