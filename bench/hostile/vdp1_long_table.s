! A valid table of 2,000 commands (1,999 polygons and the end), plotted in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        polygons 0, 1999
        store   w, VDP1_VRAM + 32 * 1999, 0x8000
plot:
        store   w, PTMR, 1
        bra     plot
        nop
