# A GTE command number that does not exist, two instructions into the body
# (0x80010018 with the console start before it): the run must stop and name
# that address, from compiled and from interpreted code.
    .set noreorder

    .section .text, "ax"
    .globl test_main
    .type test_main, @function
test_main:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    .word 0x4A000000          # COP2 command 0x00
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
    .size test_main, . - test_main
