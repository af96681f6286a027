/* The site-probe program: its body from 0x80010000, and the two callees at
   the fixed addresses whose calls the execution probes count. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
  . = 0x80010000;
  .text : { KEEP(*(.text.start)) *(.text) *(.rodata .rodata.* .data .data.* .bss .bss.* COMMON) }
  ASSERT(. <= 0x8001A954, "the body must end below the first callee")
  . = 0x8001A954;
  .text.site_a954 : { KEEP(*(.text.site_a954)) }
  . = 0x80046264;
  .text.site_6264 : { KEEP(*(.text.site_6264)) }

  . = 0x80100000;
  .results (NOLOAD) : { __results_start = .; KEEP(*(.results)) __results_end = .; }

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
