! A program for --load at 0x06004000: a VDP1 table of one red polygon over the top left
! quarter of the screen, sprite priority 7, the display on, FBCR 0 (one-cycle mode: the
! frame changes by itself) and then a plot of its own (PTMR 1) in every frame, once the
! V-blank has begun.
        .text
        .global _start
_start:
        mov.l   vram, r1
        mov.l   clip, r0                ! command 0: system clip to 319 x 223
        mov.w   r0, @r1
        mov.w   width, r0
        mov.w   r0, @(0x14, r1)
        mov.w   height, r0
        mov.w   r0, @(0x16, r1)
        add     #0x20, r1
        mov     #4, r0                  ! command 1: a polygon
        mov.w   r0, @r1
        mov.w   red, r0
        mov.w   r0, @(6, r1)
        mov     #0, r0
        mov.w   r0, @(0x02, r1)         ! no link, replace mode, no Gouraud
        mov.w   r0, @(0x04, r1)
        mov.w   r0, @(0x1C, r1)
        mov.w   r0, @(0x0C, r1)         ! A (0, 0)
        mov.w   r0, @(0x0E, r1)
        mov.w   r0, @(0x12, r1)         ! B (159, 0)
        mov.w   r0, @(0x18, r1)         ! D (0, 111)
        mov.w   right, r0
        mov.w   r0, @(0x10, r1)
        mov.w   r0, @(0x14, r1)         ! C (159, 111)
        mov.w   bottom, r0
        mov.w   r0, @(0x16, r1)
        mov.w   r0, @(0x1A, r1)
        add     #0x20, r1
        mov.w   end, r0                 ! command 2: the end
        mov.w   r0, @r1
        mov.l   prisa, r1
        mov     #7, r0
        mov.w   r0, @r1
        mov.l   tvmd, r1
        mov.w   display_on, r0
        mov.w   r0, @r1
        mov.l   fbcr, r1
        mov     #0, r0
        mov.w   r0, @r1
        mov.l   tvstat, r5
        mov.l   ptmr, r6
frame:
        mov.w   @r5, r0                 ! until the V-blank begins
        tst     #8, r0
        bt      frame
        mov     #1, r0
        mov.w   r0, @r6
blank:
        mov.w   @r5, r0                 ! until it ends
        tst     #8, r0
        bf      blank
        bra     frame
        nop

width:          .word   319
height:         .word   223
right:          .word   159
bottom:         .word   111
red:            .word   0x801F
end:            .word   0x8000
display_on:     .word   0x8000          ! DISP, 320 x 224
        .align  2
clip:           .long   0x00000009
vram:           .long   0x25C00000
fbcr:           .long   0x25D00002
ptmr:           .long   0x25D00004
tvmd:           .long   0x25F80000
tvstat:         .long   0x25F80004
prisa:          .long   0x25F800F0
