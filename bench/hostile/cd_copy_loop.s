! A CD block copy of 0xFFFF sectors from the empty partition 0 into selector 1, in a loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
copy:
        cd_command 0x6501, 0, 0x0000, 0xFFFF
        bra     copy
        nop
