! A program for --load at 0x06004000: it puts a back-screen colour in VRAM, points the back-
! screen table at it, switches the display on and spins.
        .text
        .global _start
_start:
        mov.l   colour_word, r1
        mov.l   colour, r0
        mov.w   r0, @r1
        mov.l   bktau, r1
        mov     #0, r0
        mov.w   r0, @r1
        mov.l   bktal, r1
        mov.l   table, r0
        mov.w   r0, @r1
        mov.l   tvmd, r1
        mov.l   display_on, r0
        mov.w   r0, @r1
spin:
        bra     spin
        nop

        .align  2
colour_word:    .long   0x25E02000      ! VRAM byte 0x2000: table address 0x1000 in words
colour:         .long   0x0000166B      ! blue 5, green 19, red 11
bktau:          .long   0x25F800AC
bktal:          .long   0x25F800AE
table:          .long   0x00001000
tvmd:           .long   0x25F80000
display_on:     .long   0x00008000      ! DISP, 320 x 224
