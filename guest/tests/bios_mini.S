# A minimal image in the BIOS form: code that runs from ROM and kernel code
# that the image copies to low RAM (stored at ROM 0xBFC01000, run at 0x500).
    .set noreorder
    .set noat

    .section .text.rom, "ax"
    .globl rom_reset
    .type rom_reset, @function
rom_reset:
    li    $v0, 7
    jr    $ra
    nop
    .size rom_reset, . - rom_reset

    .section .text.kernel, "ax"
    .globl k_add
    .type k_add, @function
k_add:
    addiu $v0, $zero, 1
    beq   $a0, $zero, 1f
    nop
    addiu $v0, $v0, 10
1:  addiu $v0, $v0, 100
    jr    $ra
    nop
    .size k_add, . - k_add

    .globl k_load
    .type k_load, @function
k_load:
    lw    $v0, 2($a0)
    jr    $ra
    nop
    .size k_load, . - k_load

    # a system call that may move control elsewhere
    .globl k_syscall
    .type k_syscall, @function
k_syscall:
    li    $a0, 1
    syscall
    li    $v0, 9
    jr    $ra
    nop
    .size k_syscall, . - k_syscall

    # restores a saved context and jumps back (named in the side file)
    .globl k_restore
    .type k_restore, @function
k_restore:
    jr    $ra
    nop
    .size k_restore, . - k_restore

    # the exception return: RFE in the delay slot of JR k0
    .globl k_rfe
    .type k_rfe, @function
k_rfe:
    jr    $k0
    rfe
    .size k_rfe, . - k_rfe

    # a word of the kernel body without generated code (named as a stub)
    .word 0

    # the shell: stored at ROM 0xBFC02000, copied to RAM 0x30000 and run there
    .section .text.shell, "ax"
    .globl sh_main
    .type sh_main, @function
sh_main:
    bne   $a0, $zero, 1f
    li    $v0, 3
    li    $v0, 4
1:  jr    $ra
    nop
    .size sh_main, . - sh_main
