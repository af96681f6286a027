# A CPU-bound mix for the execution benchmarks: multiplies fill 64 words,
# an insertion sort orders them, a bitwise CRC-32 (a called function) sums
# their 256 bytes. a0 = the 256-byte buffer; returns the CRC in v0. Only
# relative branches, so the interpreter can run a copy placed anywhere.
    .set noreorder
    .set noat
    .text
    .globl cpu_mix
    .type cpu_mix, @function
cpu_mix:
    move  $t9, $ra
    li    $t0, 64
    move  $t1, $a0
    lui   $t2, 0x41C6
    ori   $t2, $t2, 0x4E6D
    li    $t3, 12345
fill:
    multu $t3, $t2
    mflo  $t3
    addiu $t3, $t3, 12345
    sw    $t3, 0($t1)
    addiu $t0, $t0, -1
    bnez  $t0, fill
    addiu $t1, $t1, 4

    li    $t0, 1
sort_outer:
    sll   $t1, $t0, 2
    addu  $t1, $a0, $t1
    lw    $t4, 0($t1)
    move  $t5, $t1
sort_inner:
    beq   $t5, $a0, sort_place
    nop
    lw    $t6, -4($t5)
    nop
    sltu  $t7, $t4, $t6
    beqz  $t7, sort_place
    nop
    sw    $t6, 0($t5)
    b     sort_inner
    addiu $t5, $t5, -4
sort_place:
    sw    $t4, 0($t5)
    addiu $t0, $t0, 1
    slti  $t7, $t0, 64
    bnez  $t7, sort_outer
    nop

    bal   crc32_bits
    li    $a1, 256
    move  $ra, $t9
    jr    $ra
    nop
    .size cpu_mix, . - cpu_mix

# a0 = data, a1 = length in bytes; v0 = CRC-32 (reflected, poly 0xEDB88320).
    .globl crc32_bits
    .type crc32_bits, @function
crc32_bits:
    li    $v0, -1
    lui   $t8, 0xEDB8
    ori   $t8, $t8, 0x8320
    move  $t1, $a0
crc_byte:
    lbu   $t2, 0($t1)
    li    $t3, 8
    xor   $v0, $v0, $t2
crc_bit:
    andi  $t4, $v0, 1
    srl   $v0, $v0, 1
    subu  $t4, $zero, $t4
    and   $t4, $t4, $t8
    xor   $v0, $v0, $t4
    addiu $t3, $t3, -1
    bnez  $t3, crc_bit
    nop
    addiu $a1, $a1, -1
    bnez  $a1, crc_byte
    addiu $t1, $t1, 1
    jr    $ra
    nop
    .size crc32_bits, . - crc32_bits

# The shape of a VBlank wait: polls a RAM word until it differs from the value
# seen before. a0 = the word's address, a1 = that value.
    .globl wait_loop
    .type wait_loop, @function
wait_loop:
    lw    $v0, 0($a0)
    nop
    beq   $a1, $v0, wait_loop
    nop
    jr    $ra
    nop
    .size wait_loop, . - wait_loop
