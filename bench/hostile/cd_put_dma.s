! PutSectorData of 0xFFFF sectors fed by SCU DMA: 1 MB into the data port, the write
! address held, then EndDataTransfer, in a loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        store   l, D0R, SCU_WORK_RAM
        store   l, D0W, SCU_CD_DATA
        store   l, D0C, 0
        store   l, D0AD, 0x100
        store   l, D0MD, 7
put:
        cd_command 0x6400, 0, 0x0000, 0xFFFF
        store   l, D0EN, 0x101
        cd_command 0x0600, 0, 0, 0
        bra     put
        nop
