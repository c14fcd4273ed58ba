/* A .COM file: one segment, loaded at offset 100h and entered at its first byte. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(start)
SECTIONS
{
    . = 0x100;
    .text : { *(.text.start) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Constructors would never run: there is nothing to run them. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "a .COM file runs no constructors")
    .bss (NOLOAD) : { bss_start = .; *(.bss .bss.* COMMON) bss_end = .; }
    /* The stack grows down from the top of the segment; this much is left for it. */
    ASSERT(bss_end <= 0xf000, "the program and its data leave too little stack")
    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
