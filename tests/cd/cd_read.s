! A boot image that reads one file of the test disc through the CD block's registers, as a
! boot does: accept the disc, 2,048-byte sectors, the selector reset, sectors to filter 0,
! the root directory, the file's information, ReadFile, then for each sector wait for it,
! take it from partition 0, read it through the data port and end the transfer.
!
! Result in the master's registers: R9 = 0x600D once the whole file was read, R10 = the sum
! of the file's big-endian longs (its last sector padded with zeros), R11 = its size.
! R8 holds the base of the CD block's registers throughout.

        .equ    INFORMATION_PORT, 0x25898000
        .equ    FILE_NUMBER, 83                 ! RANDOM.BIN;1: after F00-F79 and NUMBERS.TXT

        .include "cd_macros.inc"

        BOOT_ENTRY
        mov     #0, r10

        COMMAND 0x0100, 0, 0, 0         ! GetHardwareInfo: the disc is accepted
        COMMAND 0x6000, 0, 0, 0         ! SetSectorLength 2,048
        COMMAND 0x48FC, 0, 0, 0         ! ResetSelector: every filter and partition
        COMMAND 0x3000, 0, 0, 0         ! SetCDDeviceConnection: filter 0
        COMMAND 0x7000, 0, 0x00FF, 0xFFFF   ! ChangeDirectory: the root
        COMMAND 0x7300, 0, 0, FILE_NUMBER   ! GetFileInfo

! Six words: FAD (2), size (2), unit size and gap, number and attributes.
        LOAD    r1, INFORMATION_PORT
        mov.w   @r1, r0
        mov.w   @r1, r0
        mov.w   @r1, r2
        extu.w  r2, r2
        shll16  r2
        mov.w   @r1, r0
        extu.w  r0, r0
        or      r0, r2
        mov.w   @r1, r0
        mov.w   @r1, r0
        mov     r2, r11
        LOAD    r0, 2047                ! sectors = (size + 2047) / 2048
        add     r0, r2
        shlr8   r2
        shlr2   r2
        shlr    r2
        mov     r2, r12

        COMMAND 0x7400, 0, 0, FILE_NUMBER   ! ReadFile
        READ_SECTORS "add r0, r10"

done:
        LOAD    r9, DONE
2:      bra     2b
        nop

        COMMAND_ROUTINE
