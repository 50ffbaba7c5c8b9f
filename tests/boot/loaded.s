! A program for vestrel-headless --load at 0x06004000: it marks R3 and R4 and spins.
        .text
        .global _start
_start:
        mov     #42, r3
        mova    here, r0
        mov     r0, r4                  ! where it runs
        nop
here:
        bra     here
        nop
