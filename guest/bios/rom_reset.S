# Reset entry at 0xBFC00000 and the call into the side-loaded game.
#include "kernel_layout.h"

    .set noreorder
    .set noat
    .section .text.reset, "ax"

# Interrupts off and masked, then the boot on its own stack; returns to the
# caller of the reset (the run loop: ra is 0) when the boot is done.
    .globl rom_reset
    .type rom_reset, @function
rom_reset:
    mtc0  $zero, $12
    lui   $t0, 0x1F80
    sw    $zero, 0x1074($t0)
    sw    $zero, 0x1070($t0)
    move  $t1, $sp
    lui   $sp, %hi(K_BOOT_STACK_TOP)
    addiu $sp, $sp, %lo(K_BOOT_STACK_TOP)
    addiu $sp, $sp, -24
    sw    $ra, 20($sp)
    jal   rom_boot
    sw    $t1, 16($sp)
    lw    $ra, 20($sp)
    lw    $sp, 16($sp)
    jr    $ra
    nop
    .size rom_reset, . - rom_reset

    .text
# rom_exec_game(pc, sp, gp): calls the game's entry on the game's stack, with
# interrupts enabled (I_MASK still masks every line), and comes back on the
# boot stack when it returns.
    .globl rom_exec_game
    .type rom_exec_game, @function
rom_exec_game:
    addiu $sp, $sp, -32
    sw    $ra, 28($sp)
    sw    $s0, 24($sp)
    sw    $gp, 20($sp)
    sw    $fp, 16($sp)
    move  $s0, $sp
    move  $sp, $a1
    move  $fp, $a1
    move  $gp, $a2
    li    $t1, 0x401
    mtc0  $t1, $12
    move  $t0, $a0
    move  $a0, $zero
    jalr  $t0
    move  $a1, $zero
    move  $sp, $s0
    lw    $ra, 28($sp)
    lw    $s0, 24($sp)
    lw    $gp, 20($sp)
    lw    $fp, 16($sp)
    jr    $ra
    addiu $sp, $sp, 32
    .size rom_exec_game, . - rom_exec_game
