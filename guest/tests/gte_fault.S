# A GTE command number that does not exist, twice in one function: the branch
# skips the first copy and the second (0x80010024 with the console start
# before it) runs. The run must stop and name that address, from compiled and
# from interpreted code.
    .set noreorder

    .section .text, "ax"
    .globl test_main
    .type test_main, @function
test_main:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    beq   $zero, $zero, 1f
    nop
    .word 0x4A000000          # COP2 command 0x00, skipped
1:
    .word 0x4A000000          # the same word, run
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
    .size test_main, . - test_main
