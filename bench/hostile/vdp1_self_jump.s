! A polygon that jumps to itself, plotted by a store of 1 to PTMR in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        self_jumping_polygon
plot:
        store   w, PTMR, 1
        bra     plot
        nop
