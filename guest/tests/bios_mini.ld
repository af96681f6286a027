/* The BIOS-form test image: ROM code at 0xBFC00000, the kernel stored at ROM
   offset 0x1000 and run at RAM 0x500. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(rom_reset)

SECTIONS
{
  . = 0xBFC00000;
  .text : { *(.text.rom) }
  .kernel 0x80000500 : AT(0xBFC01000) { *(.text.kernel) }
  .shell 0x80030000 : AT(0xBFC02000) { *(.text.shell) }
  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.text) *(.data) *(.bss) }
}
