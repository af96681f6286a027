# After its start the program writes its own words into RAM 0x0-0xF and
# patches the instruction of one of its functions that sets the answer; then,
# round after round until the run ends, it calls the function and reads the
# four words back, counting the rounds whose answer is the unpatched one and
# those that find a word changed.
#include "tests/selfpatch.h"

    .set noreorder

    .section .text, "ax"
    .globl test_main
    .type test_main, @function
test_main:
    li    $s0, SELFPATCH_RESULTS_ADDR
    sw    $zero, 4*SELFPATCH_W_ROUNDS($s0)
    sw    $zero, 4*SELFPATCH_W_STALE($s0)
    sw    $zero, 4*SELFPATCH_W_CHANGED($s0)
    sw    $zero, 4*SELFPATCH_W_ANSWER($s0)
    li    $t0, SELFPATCH_MAGIC
    sw    $t0, 4*SELFPATCH_W_MAGIC($s0)
    lui   $s1, 0x8000
    li    $t0, SELFPATCH_LOW0
    sw    $t0, 0($s1)
    li    $t0, SELFPATCH_LOW1
    sw    $t0, 4($s1)
    li    $t0, SELFPATCH_LOW2
    sw    $t0, 8($s1)
    li    $t0, SELFPATCH_LOW3
    sw    $t0, 12($s1)
    # The answer's instruction becomes "ori $v0, $zero, SELFPATCH_NEW".
    la    $t1, selfpatch_answer
    li    $t0, 0x34020000 | SELFPATCH_NEW
    sw    $t0, 4($t1)
round:
    jal   selfpatch_answer
    nop
    sw    $v0, 4*SELFPATCH_W_ANSWER($s0)
    li    $t0, SELFPATCH_NEW
    beq   $v0, $t0, 1f
    nop
    lw    $t1, 4*SELFPATCH_W_STALE($s0)
    addiu $t1, $t1, 1
    sw    $t1, 4*SELFPATCH_W_STALE($s0)
1:  lw    $t0, 0($s1)
    li    $t1, SELFPATCH_LOW0
    bne   $t0, $t1, changed
    nop
    lw    $t0, 4($s1)
    li    $t1, SELFPATCH_LOW1
    bne   $t0, $t1, changed
    nop
    lw    $t0, 8($s1)
    li    $t1, SELFPATCH_LOW2
    bne   $t0, $t1, changed
    nop
    lw    $t0, 12($s1)
    li    $t1, SELFPATCH_LOW3
    beq   $t0, $t1, counted
    nop
changed:
    lw    $t1, 4*SELFPATCH_W_CHANGED($s0)
    addiu $t1, $t1, 1
    sw    $t1, 4*SELFPATCH_W_CHANGED($s0)
counted:
    lw    $t1, 4*SELFPATCH_W_ROUNDS($s0)
    addiu $t1, $t1, 1
    b     round
    sw    $t1, 4*SELFPATCH_W_ROUNDS($s0)
    .size test_main, . - test_main

    .globl selfpatch_answer
    .type selfpatch_answer, @function
selfpatch_answer:
    jr    $ra
    ori   $v0, $zero, SELFPATCH_OLD
    .size selfpatch_answer, . - selfpatch_answer
