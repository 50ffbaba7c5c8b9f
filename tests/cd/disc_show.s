! The boot image the README runs on a disc of the user's: it reads the first 17 sectors of
! the data track through the CD block's registers, as a boot does, and shows two things of
! them in the master's registers: the start of the disc's first data sector, where a game's
! header has its mark, and the volume name of the ISO 9660 volume, which its primary volume
! descriptor (sector 16) holds at byte 40.
!
! Accept the disc, 2,048-byte sectors, the selector reset, sectors to filter 0, PlayDisk of
! 17 sectors from FAD 150, then for each sector wait for it, take it from partition 0 and
! read it through the data port into work RAM high at BUFFER, and end the transfer.
!
! Result in the master's registers: R9 = 0x600D once the sectors were read; R0-R7 the 32
! bytes of the volume name (blank-padded ASCII, big-endian); R10-R13 the first 16 bytes of
! the first data sector. R8 holds the base of the CD block's registers throughout.

        .equ    BUFFER, 0x06010000
        .equ    SECTORS, 17
        .equ    VOLUME_NAME, BUFFER + 16 * 2048 + 40

        .include "cd_macros.inc"

        BOOT_ENTRY

        COMMAND 0x0100, 0, 0, 0         ! GetHardwareInfo: the disc is accepted
        COMMAND 0x6000, 0, 0, 0         ! SetSectorLength 2,048
        COMMAND 0x48FC, 0, 0, 0         ! ResetSelector: every filter and partition
        COMMAND 0x3000, 0, 0, 0         ! SetCDDeviceConnection: filter 0
        COMMAND 0x1080, 0x0096, 0, SECTORS  ! PlayDisk: 17 sectors from FAD 150

        LOAD    r14, BUFFER
        mov     #SECTORS, r12
        READ_SECTORS "mov.l r0, @r14; add #4, r14"

done:
        LOAD    r14, BUFFER
        mov.l   @r14+, r10
        mov.l   @r14+, r11
        mov.l   @r14+, r12
        mov.l   @r14+, r13
        LOAD    r14, VOLUME_NAME
        mov.l   @r14+, r0
        mov.l   @r14+, r1
        mov.l   @r14+, r2
        mov.l   @r14+, r3
        mov.l   @r14+, r4
        mov.l   @r14+, r5
        mov.l   @r14+, r6
        mov.l   @r14+, r7
        LOAD    r9, DONE
2:      bra     2b
        nop

        COMMAND_ROUTINE
