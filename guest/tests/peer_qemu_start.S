# Linux user-mode start of the peer benchmark's program for qemu-mipsel:
#   peer_qemu.elf PROGRAM PASSES
# switches to the program's stack, runs peer_run between two readings of the
# process's processor-time clock, writes the four result words and the two
# readings (seconds and nanoseconds, 32 bits each) to standard output and exits.
    .section .text.start, "ax"
    .set noreorder
    .globl _start
    .type _start, @function
_start:
    lw    $t0, 0($sp)             # argc
    li    $s0, 0                  # program
    li    $s1, 1                  # passes
    li    $t1, 3
    blt   $t0, $t1, run
    nop
    lw    $a0, 8($sp)             # argv[1]
    bal   parse
    nop
    move  $s0, $v0
    lw    $a0, 12($sp)            # argv[2]
    bal   parse
    nop
    move  $s1, $v0
run:
    move  $s2, $sp
    la    $sp, peer_own_stack_top
    beqz  $s0, 1f
    nop
    la    $sp, peer_shared_stack_top
1:  li    $a0, 2                  # clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &times[0])
    la    $a1, peer_times
    li    $v0, 4263
    syscall
    move  $a0, $s0
    jal   peer_run
    move  $a1, $s1
    li    $a0, 2                  # clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &times[2])
    la    $a1, peer_times + 8
    li    $v0, 4263
    syscall
    move  $sp, $s2
    li    $a0, 1                  # write(1, results, 16)
    la    $a1, peer_results
    li    $a2, 16
    li    $v0, 4004
    syscall
    li    $a0, 1                  # write(1, times, 16)
    la    $a1, peer_times
    li    $a2, 16
    li    $v0, 4004
    syscall
    li    $a0, 0                  # exit(0)
    li    $v0, 4001
    syscall

# a0 = decimal digits; v0 = their value (stops at the first other character).
parse:
    li    $v0, 0
2:  lbu   $t2, 0($a0)
    addiu $t2, $t2, -48
    sltiu $t3, $t2, 10
    beqz  $t3, 3f
    sll   $t4, $v0, 3
    sll   $v0, $v0, 1
    addu  $v0, $v0, $t4
    addu  $v0, $v0, $t2
    b     2b
    addiu $a0, $a0, 1
3:  jr    $ra
    nop
    .size _start, . - _start

    .data
    .align 3
peer_times:
    .word 0, 0, 0, 0
