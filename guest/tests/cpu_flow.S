# Branches and jumps with their delay slots, calls across functions, an alias
# entry and a fall-through into the next function. Results from word 96.
    .set noreorder
    .set noat

    .text
    .globl test_flow
    .type test_flow, @function
test_flow:
    addiu $sp, $sp, -16
    sw    $ra, 12($sp)
    sw    $s0, 8($sp)
    la    $s0, results + 96 * 4
    li    $t0, 5
    li    $t1, -3
    li    $t2, 0
    # every condition, taken and not taken; the delay slot always runs.
    # t3 collects one bit per taken branch, t4 counts delay slots.
    move  $t3, $zero
    move  $t4, $zero
    beq   $t0, $t0, 1f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x8000            # skipped when taken
1:  ori   $t3, $t3, 1
    beq   $t0, $t1, 2f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 2
2:  bne   $t0, $t1, 3f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x8000
3:  ori   $t3, $t3, 4
    bne   $t0, $t0, 4f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 8
4:  blez  $t2, 5f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x8000
5:  blez  $t0, 6f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x10
6:  bgtz  $t0, 7f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x8000
7:  bgtz  $t2, 8f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x20
8:  bltz  $t1, 9f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x8000
9:  bltz  $t2, 10f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x40
10: bgez  $t2, 11f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x8000
11: bgez  $t1, 12f
    addiu $t4, $t4, 1
    ori   $t3, $t3, 0x80
12: sw    $t3, 0($s0)
    sw    $t4, 4($s0)
    # the branch reads its operands before the delay slot changes them
    li    $t5, 1
    beq   $t5, $zero, 13f
    move  $t5, $zero
    li    $t6, 0x77
    b     14f
    nop
13: li    $t6, 0x66
14: sw    $t6, 8($s0)
    # a backward loop: sum 1..10 with the add in the delay slot
    li    $t5, 10
    move  $t6, $zero
15: addiu $t5, $t5, -1
    bgez  $t5, 15b
    addu  $t6, $t6, $t5
    sw    $t6, 12($s0)
    # JAL writes ra before its delay slot: the slot sees the new ra
    jal   flow_leaf
    move  $t7, $ra
16: la    $t8, 16b
    subu  $t7, $t7, $t8
    sw    $t7, 16($s0)
    sw    $v0, 20($s0)
    # JALR through a register into a non-ra link register
    la    $t9, flow_leaf_t2
    jalr  $t2, $t9
    nop
17: la    $t8, 17b
    subu  $t8, $t2, $t8
    sw    $t8, 24($s0)
    sw    $v0, 28($s0)
    # JR ra jumps to the old ra although its delay slot changes ra
    jal   flow_jr_slot
    nop
    sw    $v0, 32($s0)
    # calls across functions, nested
    li    $a0, 6
    jal   flow_fact
    nop
    sw    $v0, 36($s0)
    # the alias entry inside another function's body
    li    $a0, 100
    jal   flow_shared_alt
    nop
    sw    $v0, 40($s0)
    li    $a0, 100
    jal   flow_shared
    nop
    sw    $v0, 44($s0)
    # a function that runs into the next one
    li    $a0, 1
    jal   flow_ft_first
    nop
    sw    $v0, 48($s0)
    # linking branches: the link is written taken or not
    li    $t0, -1
    bltzal $t0, 18f
    nop
18: la    $t8, 18b
    subu  $t8, $ra, $t8
    sw    $t8, 52($s0)
    bgezal $t0, 19f
    nop
19: la    $t8, 19b
    subu  $t8, $ra, $t8
    sw    $t8, 56($s0)
    # J to a label inside this function
    j     20f
    li    $t0, 0x1234
    li    $t0, 0x9999
20: sw    $t0, 60($s0)
    lw    $s0, 8($sp)
    lw    $ra, 12($sp)
    jr    $ra
    addiu $sp, $sp, 16
    .size test_flow, . - test_flow

    .type flow_leaf, @function
flow_leaf:
    jr    $ra
    li    $v0, 0x4C
    .size flow_leaf, . - flow_leaf

    .type flow_leaf_t2, @function
flow_leaf_t2:
    jr    $t2
    li    $v0, 0x4D
    .size flow_leaf_t2, . - flow_leaf_t2

    .type flow_jr_slot, @function
flow_jr_slot:
    li    $v0, 0x51
    jr    $ra
    move  $ra, $zero
    .size flow_jr_slot, . - flow_jr_slot

    # n! by recursion
    .type flow_fact, @function
flow_fact:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    sw    $a0, 0($sp)
    blez  $a0, 1f
    li    $v0, 1
    jal   flow_fact
    addiu $a0, $a0, -1
    lw    $a0, 0($sp)
    nop
    multu $v0, $a0
    mflo  $v0
1:  lw    $ra, 4($sp)
    nop
    jr    $ra
    addiu $sp, $sp, 8
    .size flow_fact, . - flow_fact

    # flow_shared_alt is entered from outside, in the middle of this body
    .type flow_shared, @function
flow_shared:
    addiu $a0, $a0, 20
    .globl flow_shared_alt
flow_shared_alt:
    addiu $a0, $a0, 3
    jr    $ra
    sll   $v0, $a0, 1
    .size flow_shared, . - flow_shared

    # flow_ft_first has no return: its last instruction runs into flow_ft_second
    .type flow_ft_first, @function
flow_ft_first:
    addiu $a0, $a0, 40
    .size flow_ft_first, . - flow_ft_first

    .type flow_ft_second, @function
flow_ft_second:
    jr    $ra
    addiu $v0, $a0, 2
    .size flow_ft_second, . - flow_ft_second
