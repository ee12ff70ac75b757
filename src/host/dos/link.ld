/*
 * The DOS player's one segment: code and data from offset 0, where DOS
 * enters it, then the zeroed data and the two stacks, all below 10000h,
 * the reach of a 16-bit offset. The flat image is what objcopy keeps: the
 * loaded sections, ending at dos_image_end.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(dos_start)

SECTIONS
{
  . = 0;
  .text : {
    KEEP(*(.text.dos_start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : {
    KEEP(*(.data.dos_start))
    *(.data .data.*)
  }
  /* Constructors would need a run of their own; the player has none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "the DOS player has a static constructor; build its data at run time")
  dos_image_end = .;

  .bss (NOLOAD) : {
    dos_bss_start = .;
    *(.bss.dos_start)
    *(.bss .bss.* COMMON)
    dos_bss_end = .;
    /* The stacks are not zeroed: a tick may use the main one meanwhile. */
    . = ALIGN(16);
    . += 1024;
    dos_tick_stack_top = .;
    . += 8192;
    dos_stack_top = .;
  }
  ASSERT(dos_stack_top <= 0x10000, "the DOS player's code, data and stack pass offset 10000h")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.group) }
}
