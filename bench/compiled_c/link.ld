/* The compiled-C workload at 0x06004000: the start-up first, then the compiled code and its
   constant tables, and no writable data (the image is all that is loaded; the program's work
   memory and stack lie apart, at the addresses start.s passes). */
ENTRY(_start)
SECTIONS {
    . = 0x06004000;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
        *(.rodata .rodata.*)
    }
    .data : { *(.data .data.* .bss .bss.* COMMON) }
    /DISCARD/ : { *(.comment) *(.note.*) *(.eh_frame) }
}
ASSERT(SIZEOF(.data) == 0, "the compiled-C workload must keep no writable data")
ASSERT(ADDR(.text) + SIZEOF(.text) <= 0x06010000, "the compiled-C workload overlaps its data table")
