! Loaded at 0x06004000: awaited chains of DMA transfers, each started once the one before has
! ended, as a program clearing memory at a scene change makes them: on the SCU's level 0
! (DSTA polled) and on the master's DMA channel 0 (TE polled), six 512 KB copies from work RAM
! high into VDP2 VRAM, then two 1 MB copies into work RAM low and a 64-byte one. Before each
! transfer the program tags the source's first and last long with the transfer's number, and
! after its end it checks that both arrived. It records, from 0x060F0000 on:
!   +0  transfers whose first and last long arrived, +4 transfers ended, +8 1 when all ended
        .equ    RECORD, 0x260F0000
        .equ    CACHE_THROUGH, 0x20000000
        .equ    D0R, 0x25FE0000
        .equ    DSTA, 0x25FE007C
        .equ    SAR0, 0xFFFFFF80
        .equ    DMAOR, 0xFFFFFFB0

        .text
        .global _start
_start:
        mov.l   table, r8
        mov     #0, r9              ! the transfer's number
        mov.l   record, r10
        mov.l   cache_through, r11
next:
        mov.l   @r8+, r1            ! 0 the table's end, 1 SCU level 0, 2 DMA channel 0
        tst     r1, r1
        bt      done
        mov.l   @r8+, r2            ! source
        mov.l   @r8+, r3            ! destination
        mov.l   @r8+, r4            ! bytes
        add     #1, r9
        ! Tag the source's first and last long through the cache-through addresses.
        mov     r2, r5
        or      r11, r5
        mov.l   r9, @r5
        add     r4, r5
        add     #-4, r5
        mov.l   r9, @r5
        mov     r1, r0
        cmp/eq  #1, r0
        bf      channel

        ! SCU level 0: D0R, D0W, D0C, D0AD 0x101 (both addresses step), D0MD 7 (start bit),
        ! then D0EN 0x101 starts it; DSTA shows it in progress.
        mov.l   d0r, r5
        mov.l   r2, @r5
        mov.l   r3, @(4, r5)
        mov.l   r4, @(8, r5)
        mov.w   scu_steps, r0
        mov.l   r0, @(12, r5)
        mov     #7, r0
        mov.l   r0, @(20, r5)
        mov.w   scu_steps, r0
        mov.l   r0, @(16, r5)
        mov.l   dsta, r5
        mov.w   dsta_level0, r6
1:      mov.l   @r5, r0
        tst     r6, r0
        bf      1b
        bra     ended
        nop

        ! Channel 0: SAR0, DAR0, TCR0 in longs, DMAOR's DME, CHCR0 0x5801 (both addresses up,
        ! longs, DE); TE shows its end, then CHCR0 is cleared.
channel:
        mov.l   sar0, r5
        mov.l   r2, @r5
        mov.l   r3, @(4, r5)
        mov     r4, r0
        shlr2   r0
        mov.l   r0, @(8, r5)
        mov.l   dmaor, r6
        mov     #1, r0
        mov.l   r0, @r6
        mov.w   chcr_start, r0
        mov.l   r0, @(12, r5)
1:      mov.l   @(12, r5), r0
        tst     #2, r0
        bt      1b
        mov     #0, r0
        mov.l   r0, @(12, r5)

        ! Count the end; count the transfer whole when the destination's first and last long
        ! are its number.
ended:
        mov.l   @(4, r10), r0
        add     #1, r0
        mov.l   r0, @(4, r10)
        mov     r3, r5
        or      r11, r5
        mov.l   @r5, r0
        cmp/eq  r9, r0
        bf      next
        add     r4, r5
        add     #-4, r5
        mov.l   @r5, r0
        cmp/eq  r9, r0
        bf      next
        mov.l   @r10, r0
        add     #1, r0
        bra     next
        mov.l   r0, @r10

done:
        mov     #1, r0
        mov.l   r0, @(8, r10)
2:      bra     2b
        nop

        .align  2
scu_steps:      .word   0x0101
dsta_level0:    .word   0x3000
chcr_start:     .word   0x5801
        .align  2
table:          .long   transfers
record:         .long   RECORD
cache_through:  .long   CACHE_THROUGH
d0r:            .long   D0R
dsta:           .long   DSTA
sar0:           .long   SAR0
dmaor:          .long   DMAOR

! kind, source, destination, bytes; as the SCU and the DMA controller address them.
        .align  2
transfers:
        .rept   6
        .long   1, 0x06000000, 0x05E00000, 0x80000
        .endr
        .long   1, 0x06000000, 0x00200000, 0x100000
        .long   1, 0x06000000, 0x00200000, 0x100000
        .long   1, 0x06000000, 0x00280000, 64
        .rept   6
        .long   2, 0x06000000, 0x05E00000, 0x80000
        .endr
        .long   2, 0x06000000, 0x00200000, 0x100000
        .long   2, 0x06000000, 0x00200000, 0x100000
        .long   2, 0x06000000, 0x00280000, 64
        .long   0
