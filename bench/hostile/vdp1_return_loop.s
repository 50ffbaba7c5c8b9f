! A call into a return that returns to itself (the return address is the command after the
! call, the return), plotted in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        polygons 0, 2
        store   w, VDP1_VRAM + 0x00, 0x2004
        store   w, VDP1_VRAM + 0x02, 4
        store   w, VDP1_VRAM + 0x20, 0x3004
plot:
        store   w, PTMR, 1
        bra     plot
        nop
