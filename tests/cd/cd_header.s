! A boot image that reads the disc's boot header as a boot does and then starts the slave:
! accept the disc, sectors to filter 0, PlayDisk of the one sector at FAD 150, wait for the
! play's end (PEND), SSHON. R9 = DONE once the slave was asked to start; the slave spins
! without touching its registers, so its R15 stays the initial stack it was started with.

        .equ    SMPC_COMREG, 0x2010001F
        .equ    PEND, 0x10

        .include "cd_macros.inc"

        BOOT_ENTRY
        bra     main
        nop

        .org    0x250
        .long   slave_entry             ! where SSHON starts the slave: master VBR (0) + 0x250
slave_entry:
        bra     slave_entry
        nop

main:
        COMMAND 0x0100, 0, 0, 0         ! GetHardwareInfo: the disc is accepted
        COMMAND 0x3000, 0, 0, 0         ! SetCDDeviceConnection: filter 0
        COMMAND 0x1080, 0x0096, 0, 1    ! PlayDisk: FAD 150, one sector
        mov     r8, r1
        add     #0x08, r1
1:      mov.w   @r1, r0                 ! HIRQ, until the play has ended
        tst     #PEND, r0
        bt      1b
        LOAD    r1, SMPC_COMREG
        mov     #0x02, r0               ! SSHON
        mov.b   r0, @r1
        LOAD    r9, DONE
2:      bra     2b
        nop

        COMMAND_ROUTINE
