! The ordinary program the others are measured against: a system clip and three polygons
! that the VDP1 plots at each frame change and the front end draws (sprite priority 7), the
! display on, the CPU idle.
        .include "hostile.inc"
        .text
        .global _start
_start:
        fill_words VDP1_VRAM + 0x00, 32, 1, 0x0009
        fill_words VDP1_VRAM + 0x14, 32, 1, 319
        fill_words VDP1_VRAM + 0x16, 32, 1, 223
        polygons 1, 3
        store   w, VDP1_VRAM + 32 * 4, 0x8000
        store   w, PRISA, 0x0707
        store   w, TVMD, 0x8000
        store   w, PTMR, 2
idle:
        bra     idle
        nop
