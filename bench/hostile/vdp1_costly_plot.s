! One plot a frame of 1,999 full-screen textured, Gouraud-shaded, half-transparent
! distorted sprites; the CPU idle.
        .include "hostile.inc"
        .text
        .global _start
_start:
        costly_plot_setup
idle:
        bra     idle
        nop
