| The sound program of our boot image: 68000 code that the SH-2 copies to the start of sound
| RAM before it turns the sound CPU on (SNDON). It keys slot 0 on with a looping 32-sample
| sine at 44,100 Hz (a tone of 1,378.125 Hz) at TL 0x10 (-6 dB) with the master volume at
| MVOL 12 (-9 dB), arms timer A with its interrupt at level 4, marks itself ready and then
| counts in a loop; the timer handler counts its interrupts and restarts the timer. The SH-2
| reads the ready mark and the counts through the sound-RAM window.

        .equ    REGISTERS, 0x100000
        .equ    SLOT0, REGISTERS
        .equ    MVOL, REGISTERS + 0x400
        .equ    TIMER_A, REGISTERS + 0x418
        .equ    SCIEB, REGISTERS + 0x41E
        .equ    SCILV2, REGISTERS + 0x428

        .equ    STACK_TOP, 0x8000
        .equ    READY, 0x700            | "SND!" once the voice is keyed on
        .equ    TIMER_COUNT, 0x704      | timer A interrupts taken
        .equ    LOOP_COUNT, 0x708       | rounds of the idle loop
        .equ    READY_MARK, 0x534E4421

        .text
        .global _start
_start:
        .long   STACK_TOP               | reset stack pointer
        .long   start                   | reset program counter
        .rept   26
        .long   unexpected
        .endr
        .long   timer_a_handler         | vector 28: autovector level 4
        .rept   227
        .long   unexpected
        .endr

start:
        move.w  #0x2700, %sr
        clr.l   TIMER_COUNT
        clr.l   LOOP_COUNT
        move.w  #12, MVOL
        lea     SLOT0, %a0
        move.w  #sine, 0x02(%a0)        | SA
        move.w  #0, 0x04(%a0)           | LSA
        move.w  #32, 0x06(%a0)          | LEA: 32 samples
        move.w  #0x10, 0x0C(%a0)        | TL
        move.w  #0, 0x10(%a0)           | OCT 0, FNS 0: 44,100 Hz
        move.w  #0xE000, 0x16(%a0)      | DISDL 7, DIPAN 0 (centre)
        move.w  #0x1820, (%a0)          | KYONEX, KYONB, LPCTL 1 (normal loop), 16-bit
        move.w  #0x0040, SCIEB          | timer A
        move.w  #0x0040, SCILV2         | at level 4
        move.w  #0x00F0, TIMER_A        | prescale 1, from 0xF0: 15 steps
        move.l  #READY_MARK, READY
        move.w  #0x2000, %sr
idle:
        addq.l  #1, LOOP_COUNT
        bra.s   idle

timer_a_handler:
        addq.l  #1, TIMER_COUNT
        move.w  #0x00F0, TIMER_A
        rte

unexpected:
        rte

        .align  2
sine:
        .word   0x0000, 0x0c7c, 0x187e, 0x238e, 0x2d41, 0x3537, 0x3b21, 0x3ec5
        .word   0x4000, 0x3ec5, 0x3b21, 0x3537, 0x2d41, 0x238e, 0x187e, 0x0c7c
        .word   0x0000, 0xf384, 0xe782, 0xdc72, 0xd2bf, 0xcac9, 0xc4df, 0xc13b
        .word   0xc000, 0xc13b, 0xc4df, 0xcac9, 0xd2bf, 0xdc72, 0xe782, 0xf384
        .align  2
end:
