# Calls of two guest functions that sit at fixed addresses, 0x8001A954 and
# 0x80046264 (the linker script places them), as the execution probes count
# them: from compiled code, which reaches a callee through the dispatcher,
# and from a copy of a small routine in RAM above the text, which runs
# interpreted and calls the first function by JAL and by JALR. The callees
# count their calls in v0 and v1; the body stores the counts in the result
# block and returns.
    .set noreorder

    .section .text, "ax"
    .globl test_main
    .type test_main, @function
test_main:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    move  $v0, $zero
    move  $v1, $zero
    jal   site_a954
    nop
    jal   site_a954
    nop
    jal   site_a954
    nop
    jal   site_6264
    nop
    jal   site_6264
    nop
    # The routine's words into RAM where no generated code runs.
    la    $t0, sites_routine
    la    $t1, sites_routine_end
    lui   $t2, 0x8012
1:  lw    $t3, 0($t0)
    addiu $t0, $t0, 4
    sw    $t3, 0($t2)
    bne   $t0, $t1, 1b
    addiu $t2, $t2, 4
    lui   $t9, 0x8012
    jalr  $t9
    nop
    lui   $t0, %hi(results)
    sw    $v0, %lo(results)($t0)
    addiu $t0, $t0, %lo(results)
    sw    $v1, 4($t0)
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
    .size test_main, . - test_main

# Position-independent but for its absolute calls: copied to 0x80120000.
    .globl sites_routine
    .type sites_routine, @function
sites_routine:
    addiu $sp, $sp, -8
    sw    $ra, 4($sp)
    jal   site_a954
    nop
    lui   $t9, %hi(site_a954)
    addiu $t9, $t9, %lo(site_a954)
    jalr  $t9
    nop
    lw    $ra, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
    .size sites_routine, . - sites_routine
sites_routine_end:

    .section .text.site_a954, "ax"
    .globl site_a954
    .type site_a954, @function
site_a954:
    jr    $ra
    addiu $v0, $v0, 1
    .size site_a954, . - site_a954

    .section .text.site_6264, "ax"
    .globl site_6264
    .type site_6264, @function
site_6264:
    jr    $ra
    addiu $v1, $v1, 1
    .size site_6264, . - site_6264
