/* The peer benchmark's program as a static Linux user-mode program for
   qemu-mipsel. qemu write-protects every page it has translated code from and
   translates it anew after each store there, so with the console's layout it
   runs about a thousand times slower: here the shared area and its stack lie
   on a page of their own, and qemu's figure is the same work without sharing. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

SECTIONS
{
  . = 0x00400000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  . = ALIGN(4096);
  .peer_shared : { *(.peer_shared) . = ALIGN(16); . += 512; peer_shared_stack_top = .; }
  . = ALIGN(4096);
  .peer_own : { *(.peer_own) . = ALIGN(4096); . += 1024; peer_own_stack_top = .; }
  .data : { *(.rodata .rodata.* .data .data.* .bss .bss.* COMMON) }

  /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) }
}
