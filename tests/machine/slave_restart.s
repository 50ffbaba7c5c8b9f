! Loaded at 0x06004000: the master starts the slave with SSHON and spins; the slave counts
! 100 rounds and then starts itself again with SSHON, for ever, by a store that alternates
! between one in the middle of a block and one in a branch's delay slot. Each start
! records, from 0x06002000 on:
!   +0  starts that ran the entry's first instruction
!   +4  the OR of R8 (the round count, 0 after a start) as each start found it
!   +8  R15, +12 VBR, +16 SR as the last start found them
        .equ    COMREG, 0x2010001F
        .equ    SSHON, 0x02
        .equ    SLAVE_ENTRY_SLOT, 0x06000250    ! master VBR 0x06000000 + 0x250

        .text
        .global _start
_start:
        mov.l   entry_slot, r1
        mov.l   entry, r2
        mov.l   r2, @r1
        mov.l   comreg, r1
        mov     #SSHON, r0
        mov.b   r0, @r1
master_spin:
        bra     master_spin
        nop

slave_entry:
        mov     #1, r7                  ! a start past this instruction counts nothing
        mov.l   record, r1
        mov.l   @r1, r0
        add     r7, r0
        mov.l   r0, @r1
        mov.l   @(4, r1), r0
        or      r8, r0
        mov.l   r0, @(4, r1)
        mov.l   r15, @(8, r1)
        stc     vbr, r0
        mov.l   r0, @(12, r1)
        stc     sr, r0
        mov.l   r0, @(16, r1)
        mov.l   comreg, r9
        mov     #SSHON, r10
        mov.l   @r1, r0
        tst     #1, r0                  ! odd starts ask with a plain store, even ones from a slot
        bt      slot_rounds
rounds:
        add     #1, r8
        mov     r8, r0
        cmp/eq  #100, r0
        bf      rounds
        mov.b   r10, @r9                ! the slave starts itself
        bra     rounds                  ! only on the registers from before the start
        nop
slot_rounds:
        add     #1, r8
        mov     r8, r0
        cmp/eq  #100, r0
        bf      slot_rounds
        bra     slot_rounds
        mov.b   r10, @r9                ! the slave starts itself from the delay slot

        .align  2
entry_slot: .long SLAVE_ENTRY_SLOT
entry:  .long   slave_entry
comreg: .long   COMREG
record: .long   0x06002000
