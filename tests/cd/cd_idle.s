! A boot image that does nothing: it spins with interrupts off, so that only a program
! loaded after power-on reads the disc.

        .include "cd_macros.inc"

        BOOT_ENTRY
1:      bra     1b
        nop
