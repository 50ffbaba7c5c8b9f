! The master's on-chip DMA channel 0: the largest count (0xFFFFFF longs) between two fixed
! addresses, restarted in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        store   l, 0xFFFFFF80, 0x06010000
        store   l, 0xFFFFFF84, 0x06020000
        store   l, 0xFFFFFFB0, 1
restart:
        store   l, 0xFFFFFF88, 0x00FFFFFF
        store   l, 0xFFFFFF8C, 0x0801
        bra     restart
        nop
