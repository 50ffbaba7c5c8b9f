! The self-jumping polygon plotted by SCU DMA: 64 KB of 0x0001 words into PTMR, the write
! address held, the level restarted in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        self_jumping_polygon
        fill_longs WORK_RAM, 4, 16384, 0x00010001
        store   l, D0R, SCU_WORK_RAM
        store   l, D0W, SCU_PTMR
        store   l, D0C, 0x10000
        store   l, D0AD, 0x100
        store   l, D0MD, 7
restart:
        store   l, D0EN, 0x101
        bra     restart
        nop
