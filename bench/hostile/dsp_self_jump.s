! An SCU DSP program that jumps to itself, started again by PPAF writes in a CPU loop.
        .include "hostile.inc"
        .text
        .global _start
_start:
        dsp_self_jump_setup
restart:
        dsp_restart
        bra     restart
        nop
