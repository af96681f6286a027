/* Guest test programs: code and data from 0x80010000 (where an executable is
   loaded), the result block at a fixed RAM address that the tests read back. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
  . = 0x80010000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }

  . = 0x80100000;
  .results (NOLOAD) : { __results_start = .; KEEP(*(.results)) __results_end = .; }

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
