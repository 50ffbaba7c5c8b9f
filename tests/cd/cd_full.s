! A boot image that fills every CD buffer and never empties them: a play of 300 sectors from
! FAD 150 to filter 0, a wait for BFUL, then twenty plays by FAD one after the other, each
! waited for until the block takes it (CMOK).
!
! Result in the master's registers: R9 = 0x600D once all twenty were taken, R12 = how many.

        .equ    BFUL, 0x08

        .include "cd_macros.inc"

        BOOT_ENTRY
        mov     #0, r12

        COMMAND 0x0100, 0, 0, 0         ! GetHardwareInfo: the disc is accepted
        COMMAND 0x3000, 0, 0, 0         ! SetCDDeviceConnection: filter 0
        COMMAND 0x1080, 0x0096, 0, 300  ! PlayDisk: 300 sectors from FAD 150
        mov     r8, r1
        add     #0x08, r1
1:      mov.w   @r1, r0                 ! HIRQ, until the buffers are full
        tst     #BFUL, r0
        bt      1b

play_loop:
        COMMAND 0x1080, 0x0096, 0, 300  ! PlayDisk again, with the buffers full
        add     #1, r12
        mov     r12, r0
        cmp/eq  #20, r0
        bf      play_loop

        LOAD    r9, DONE
2:      bra     2b
        nop

        COMMAND_ROUTINE
