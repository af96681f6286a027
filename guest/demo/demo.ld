/* The demo game: code and data from 0x80010000, where its executable is loaded.
   Its result block sits apart at 0x801F0000 (demo_results.h), below the stack. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(demo_main)

SECTIONS
{
  . = 0x80010000;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  ASSERT(. <= 0x801F0000, "the demo runs into its result block")

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
