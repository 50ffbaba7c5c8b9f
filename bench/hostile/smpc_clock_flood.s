! An SMPC command flood: CKCHG352 in a CPU loop, the NMI each one raises returning at once
! (through the program's own vector table, every other interrupt masked).
        .include "hostile.inc"
        .text
        .global _start
_start:
        mova    handler, r0
        mov     r0, r4
        mov.l   table, r1
        mov     #127, r2
        add     #1, r2
vectors:
        mov.l   r4, @r1
        add     #4, r1
        dt      r2
        bf      vectors
        mov.l   table, r0
        ldc     r0, vbr
        mov     #0xF0, r0
        extu.b  r0, r0
        ldc     r0, sr
flood:
        store   b, COMREG, 0x0E
        bra     flood
        nop
        .align  2
table:  .long   WORK_RAM + 0x20000
handler:
        rte
        nop
