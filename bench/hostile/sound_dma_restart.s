! The sound chip's DMA of its largest length (2,047 words) from sound RAM into the register
! file, restarted in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        store   w, SOUND_DMA + 0, 0
        store   w, SOUND_DMA + 2, 0
restart:
        store   w, SOUND_DMA + 4, 0x1FFE
        bra     restart
        nop
