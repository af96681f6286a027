/* The demo game: code and data from 0x80010000, where its executable is loaded,
   its vertical-blank query first (demo_vsync.h). Its result block sits apart at
   0x801F0000 (demo_results.h), below the stack, and the query's variables at
   0x80090000. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(demo_main)

SECTIONS
{
  . = 0x80010000;
  .text : { *(.text.vsync_query) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.* COMMON) }
  ASSERT(. <= 0x801F0000, "the demo runs into its result block")
  ASSERT(. <= 0x80090000, "the demo runs into its vertical-blank query's variables")
  ASSERT(demo_vsync_query == 0x80010000, "the vertical-blank query is not where game.toml binds it")

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
