! One copy of 0xFFFF sectors into partition 1, then CalculateActualSize and GetSectorData
! over all of them in a loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        cd_command 0x6501, 0, 0x0000, 0xFFFF
ask:
        cd_command 0x5200, 0, 0x0100, 0xFFFF
        cd_command 0x6100, 0, 0x0100, 0xFFFF
        bra     ask
        nop
