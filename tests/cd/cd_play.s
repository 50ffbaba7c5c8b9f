! A boot image that plays track 2 of the disc as CD audio through the CD block's registers:
! accept the disc, then PlayDisk from track 2 index 1 to the end of track 2.
!
! R9 = 0x600D in the master once the play command was accepted. R8 holds the base of the CD
! block's registers throughout.


        .include "cd_macros.inc"

        BOOT_ENTRY

        COMMAND 0x0100, 0, 0, 0         ! GetHardwareInfo: the disc is accepted
        COMMAND 0x1000, 0x0201, 0x0000, 0x0201  ! PlayDisk: track 2 index 1 to track 2 index 1

        LOAD    r9, DONE
2:      bra     2b
        nop

        COMMAND_ROUTINE
