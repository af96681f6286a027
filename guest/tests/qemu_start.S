# Linux user-mode start for qemu-mipsel: runs the test body, writes the result
# block to standard output and exits.
    .section .text.start, "ax"
    .set noreorder
    .globl _start
    .type _start, @function
_start:
    jal   test_main
    nop
    li    $a0, 1                  # write(1, results, size)
    la    $a1, __results_start
    la    $a2, __results_end
    subu  $a2, $a2, $a1
    li    $v0, 4004
    syscall
    li    $a0, 0                  # exit(0)
    li    $v0, 4001
    syscall
    .size _start, . - _start
