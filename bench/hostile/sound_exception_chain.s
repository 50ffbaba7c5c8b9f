! The 68000 in an endless exception chain: every vector, the reset's stack and PC among them,
! leads to an ILLEGAL, whose exception stacks its frame below and takes the vector again.
        .include "hostile.inc"
        .text
        .global _start
_start:
        store   b, COMREG, 0x07
        fill_longs SOUND_RAM, 4, 256, 0x00000400
        fill_words SOUND_RAM + 0x400, 2, 0x7E00, 0x4AFC
        store   b, COMREG, 0x06
idle:
        bra     idle
        nop
