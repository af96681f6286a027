# The benchmark loop of the interpreter benchmark as a guest function, for the
# same loop as generated code: t0 = data pointer, t2 counts up to t6.
    .set noreorder
    .set noat
    .text
    .globl test_main
    .type test_main, @function
test_main:
    addiu $t2, $t2, 1
    sll   $t3, $t2, 2
    xor   $t4, $t4, $t3
    lw    $t5, 0($t0)
    addu  $t4, $t4, $t5
    sw    $t4, 4($t0)
    bne   $t2, $t6, test_main
    andi  $t3, $t4, 0xFF
    jr    $ra
    nop
    .size test_main, . - test_main
