! An SCU DMA indirect table of 4,096 entries of 4 bytes with no end mark, restarted in a CPU
! loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        fill_longs WORK_RAM + 0x10000, 12, 4096, 4
        fill_longs WORK_RAM + 0x10004, 12, 4096, 0x06030000
        fill_longs WORK_RAM + 0x10008, 12, 4096, 0x06040000
        store   l, D0W, SCU_WORK_RAM + 0x10000
        store   l, D0AD, 0x101
        store   l, D0MD, 0x01000007
restart:
        store   l, D0EN, 0x101
        bra     restart
        nop
