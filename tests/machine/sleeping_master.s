! Loaded at 0x06004000: the master takes its vectors from 0x06000000, starts the slave on a
! spin loop with SSHON and sleeps in a loop with interrupts open, so that a command written
! from outside finds it at the same instruction on either engine. Its NMI handler records,
! from 0x06002000 on:
!   +0  NMIs taken, +4 R15, +8 SR in the handler, +12 the return PC, +16 the SR pushed
        .equ    COMREG, 0x2010001F
        .equ    SSHON, 0x02
        .equ    VECTORS, 0x06000000
        .equ    NMI_VECTOR, 11

        .text
        .global _start
_start:
        mov.l   vectors, r1
        mov.l   other, r2
        mov.w   vector_count, r3
1:      mov.l   r2, @r1
        dt      r3
        bf/s    1b
        add     #4, r1
        mov.l   vectors, r1
        mov.l   nmi, r2
        mov.l   r2, @(NMI_VECTOR * 4, r1)
        mov.l   slave, r2
        mov.w   slave_slot, r0
        mov.l   r2, @(r0, r1)
        ldc     r1, vbr
        mov.l   comreg, r1
        mov     #SSHON, r0
        mov.b   r0, @r1
        mov     #0, r0
        ldc     r0, sr
sleeping:
        sleep
        bra     sleeping
        nop

nmi_handler:
        mov.l   r0, @-r15
        mov.l   r1, @-r15
        mov.l   record, r1
        mov.l   @r1, r0
        add     #1, r0
        mov.l   r0, @r1
        mov     r15, r0
        add     #8, r0                  ! R15 as the NMI left it
        mov.l   r0, @(4, r1)
        stc     sr, r0
        mov.l   r0, @(8, r1)
        mov.l   @(8, r15), r0
        mov.l   r0, @(12, r1)
        mov.l   @(12, r15), r0
        mov.l   r0, @(16, r1)
        mov.l   @r15+, r1
        mov.l   @r15+, r0
other_handler:
        rte
        nop

slave_spin:
        bra     slave_spin
        nop

        .align  2
vector_count: .word 256
slave_slot: .word 0x250
        .align  2
vectors: .long  VECTORS
other:  .long   other_handler
nmi:    .long   nmi_handler
slave:  .long   slave_spin
comreg: .long   COMREG
record: .long   0x06002000
