! TRAPA and RTE: TRAPA stacks SR and the address after it and jumps through VBR + 4 x imm;
! RTE takes PC and SR back off the stack before its slot runs and keeps only the SR bits of
! 0x3F3; traps nest. Then the system-register transfers, to registers and through the stack.
        .include "checks.inc"
        PROGRAM_START

        mov.l   vector_base, r0         ! TRAPA #0x20 uses the first vector of trap_vectors
        ldc     r0, vbr
        stc     vbr, r1
        CHECK_EQUAL r1, r0

! TRAPA #0x20: the handler sees the stacked return address and SR; RTE restores them.
        mov     r15, r9
        mov     #0, r5
        mov     #0, r8
        sett
        trapa   #0x20
after_trap:
        CHECK_T 1
        CHECK   r5, 1
        CHECK   r8, 1                   ! RTE's slot ran
        CHECK_EQUAL r15, r9
        CHECK   r6, after_trap
        CHECK   r7, 0x0000000F          ! the reset SR (S and T set) with T set again

! A handler that rewrites the stacked SR: RTE keeps only the bits of 0x3F3.
        trapa   #0x21
        stc     sr, r1
        CHECK   r1, 0x000003F3
        mov     #0, r1
        ldc     r1, sr
        CHECK_EQUAL r15, r9

! A trap inside a trap handler: two frames of 8 bytes, both unwound.
        trapa   #0x22
        mov     r3, r1
        sub     r4, r1
        CHECK   r1, 8
        mov     r9, r1
        sub     r3, r1
        CHECK   r1, 8
        CHECK_EQUAL r15, r9

! LDS/STS and LDC/STC through the stack.
        LOAD    r1, 0x12345678
        lds     r1, mach
        sts.l   mach, @-r15
        lds.l   @r15+, macl
        sts     macl, r2
        CHECK_EQUAL r2, r1
        lds     r1, pr
        sts.l   pr, @-r15
        mov.l   @r15, r2
        CHECK_EQUAL r2, r1
        ldc.l   @r15+, gbr
        stc     gbr, r2
        CHECK_EQUAL r2, r1
        stc.l   gbr, @-r15
        ldc.l   @r15+, vbr
        stc     vbr, r2
        CHECK_EQUAL r2, r1
        mov     #-1, r1
        mov.l   r1, @-r15
        ldc.l   @r15+, sr
        stc.l   sr, @-r15
        mov.l   @r15+, r2
        CHECK   r2, 0x000003F3
        mov     #0, r1
        ldc     r1, sr
        lds     r1, pr
        sts     pr, r2
        CHECK   r2, 0
        CHECK_EQUAL r15, r9

        PROGRAM_END

trap_20:
        mov.l   @r15, r6
        mov.l   @(4, r15), r7
        mov     #1, r5
        rte
        mov     #1, r8
trap_21:
        mov     #-1, r1
        mov.l   r1, @(4, r15)
        rte
        nop
trap_22:
        mov     r15, r3
        trapa   #0x23
        rte
        nop
trap_23:
        mov     r15, r4
        rte
        nop

        .align  2
vector_base:
        .long   trap_vectors - 0x20 * 4
trap_vectors:
        .long   trap_20, trap_21, trap_22, trap_23
