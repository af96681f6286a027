/* The peer benchmark's program for the console, where generated code runs it:
   code from 0x80010000 with the shared area and its stack behind it in the
   same page, the own area and its stack on pages of their own. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(peer_run)

SECTIONS
{
  . = 0x80010000;
  .text : { *(.text .text.*) }
  .peer_shared : { *(.peer_shared) . = ALIGN(16); . += 512; peer_shared_stack_top = .; }
  ASSERT(peer_shared_stack_top <= 0x80011000, "the shared area must lie in the code's page")
  . = ALIGN(4096);
  .peer_own : { *(.peer_own) . = ALIGN(4096); . += 1024; peer_own_stack_top = .; }
  .data : { *(.rodata .rodata.* .data .data.* .bss .bss.* COMMON) }

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
