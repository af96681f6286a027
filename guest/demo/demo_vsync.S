# The vertical-blank query (demo_vsync.h), laid out as such routines are in
# the games it stands for: the count query goes straight through its first
# twenty instructions and leaves through the shared exit at +0x130; the other
# mode branches off at +0x38. Each variable is reached through the high half
# 0x8009 its page has.
#include "demo/demo_vsync.h"

    .set noreorder
    .section .text.vsync_query, "ax", @progbits

#define LO(a) ((a) - DEMO_VSYNC_VARS)

    .globl demo_vsync_query
    .type demo_vsync_query, @function
demo_vsync_query:
    lui   $v0, 0x8009
    lw    $v0, LO(DEMO_VSYNC_GPUSTAT_PTR)($v0)
    lui   $v1, 0x8009
    lw    $v1, LO(DEMO_VSYNC_TIMER1_PTR)($v1)
    addiu $sp, $sp, -32
    sw    $ra, 24($sp)
    sw    $s1, 20($sp)
    sw    $s0, 16($sp)
    lw    $s0, 0($v0)                   # GPU status
    lw    $v0, 0($v1)                   # root counter 1
    lui   $v1, 0x8009
    lw    $v1, LO(DEMO_VSYNC_TIMER1_MARK)($v1)
    nop
    subu  $v0, $v0, $v1
    bgez  $a0, 1f
    andi  $s1, $v0, 0xFFFF              # ticks since the mark
    lui   $v0, 0x8009                   # the count query (a0 = -1)
    lw    $v0, LO(DEMO_VSYNC_COUNTER)($v0)
    j     9f
    nop
1:  j     9f                            # the ticks since the mark
    move  $v0, $s1
    # Room for further modes up to the shared exit.
    .space 0x130 - 0x58
9:  lw    $ra, 24($sp)
    lw    $s1, 20($sp)
    lw    $s0, 16($sp)
    addiu $sp, $sp, 32
    jr    $ra
    nop
    .size demo_vsync_query, . - demo_vsync_query
