! 2,000 of the largest RGB distorted sprites (504 x 255) over the screen, each on its own
! texture (a texture address 8 bytes on from the last), plotted in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        fill_words VDP1_VRAM + 0x00, 32, 2000, 0x0002
        fill_words VDP1_VRAM + 0x04, 32, 2000, 0x0028
        fill_words VDP1_VRAM + 0x08, 32, 2000, 0, 1
        fill_words VDP1_VRAM + 0x0A, 32, 2000, 0x3FFF
        fill_words VDP1_VRAM + 0x10, 32, 2000, 319
        fill_words VDP1_VRAM + 0x14, 32, 2000, 319
        fill_words VDP1_VRAM + 0x16, 32, 2000, 223
        fill_words VDP1_VRAM + 0x1A, 32, 2000, 223
        store   w, VDP1_VRAM + 32 * 2000, 0x8000
plot:
        store   w, PTMR, 1
        bra     plot
        nop
