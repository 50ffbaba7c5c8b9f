! The whole VRAM full of polygons and no end bit anywhere, plotted in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        polygons 0, 16384
plot:
        store   w, PTMR, 1
        bra     plot
        nop
