# Console start: a stack at the top of RAM, then the test body. The body
# returns through ra, which the host set to 0 (the end of the run).
    .section .text.start, "ax"
    .set noreorder
    .globl _start
    .type _start, @function
_start:
    lui   $sp, 0x801F
    ori   $sp, $sp, 0xFFF0
    j     test_main
    nop
    .size _start, . - _start
