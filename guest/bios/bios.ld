/* Our BIOS ROM: boot code at 0xBFC00000; the shell stored at ROM 0xBFC0A500
   and run at RAM 0x80030000; the kernel stored at ROM 0xBFC1E4D4 and run at
   RAM 0x80000500; the kernel's zeroed data in kernel RAM (not stored). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(rom_reset)

SECTIONS
{
  . = 0xBFC00000;
  .rom : {
    KEEP(*(.text.reset))
    */rom_*.o(.text .text.*)
    */rom_*.o(.rodata .rodata.*)
    /* The CD-ROM library the boot shares with the games, and the kernel call
       stubs it calls the kernel through (the B vector, as games do). */
    */cdrom.c.o(.text .text.*)
    */cdrom.c.o(.rodata .rodata.*)
    */kernel_calls.S.o(.text .text.*)
  }
  ASSERT(. <= 0xBFC0A500, "the boot code runs into the shell")

  .shell 0x80030000 : AT(0xBFC0A500) {
    __shell_ram = .;
    KEEP(*(.text.shell_entry))
    */shell_*.o(.text .text.*)
    */shell_*.o(.rodata .rodata.*)
    . = ALIGN(4);
    __shell_ram_end = .;
  }
  __shell_rom = LOADADDR(.shell);
  ASSERT(LOADADDR(.shell) + SIZEOF(.shell) <= 0xBFC1E4D4, "the shell runs into the kernel")
  ASSERT(SIZEOF(.shell) <= 512 * 4, "the shell outgrows the boot's stash of the game text under it")

  .kernel 0x80000500 : AT(0xBFC1E4D4) {
    __kernel_ram = .;
    */kern_*.o(.text .text.*)
    */kern_*.o(.rodata .rodata.*)
    . = ALIGN(4);
    __kernel_ram_end = .;
  }
  __kernel_rom = LOADADDR(.kernel);
  ASSERT(__kernel_ram_end <= 0x80006000, "the kernel body runs into its data")
  ASSERT(LOADADDR(.kernel) + SIZEOF(.kernel) <= 0xBFC80000, "the ROM is full")

  .kbss 0x80006000 (NOLOAD) : {
    __kbss_start = .;
    *(.bss .bss.* .sbss .sbss.* COMMON .scommon)
    . = ALIGN(4);
    __kbss_end = .;
  }
  ASSERT(__kbss_end <= 0x8000D000, "the kernel data runs into the stacks")

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
  .unplaced : { *(.text) *(.text.*) *(.data) *(.data.*) *(.rodata) *(.rodata.*) *(.sdata) *(.sdata.*) }
  ASSERT(SIZEOF(.unplaced) == 0, "code or data outside the ROM layout (initialised data is not supported)")
}
