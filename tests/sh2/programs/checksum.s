! Checksums over 256 bytes of work RAM high, written as longs from a linear congruential
! generator (MUL.L) and read back through other forms: a CRC-32 by MOV.B @Rm+, a sum of words
! by MOV.W @(R0, Rn), a sum of longs by MOV.L @(disp, Rn) and an XOR of bytes by
! MOV.B @(disp, GBR). The expected values were computed on the host from the same sequence.
        .include "checks.inc"
        PROGRAM_START

        LOAD    r3, 0x06010000
        LOAD    r1, 0x2545F491
        LOAD    r2, 1103515245
        mov     #64, r4
        mov     r3, r5
1:      mul.l   r2, r1
        sts     macl, r1
        LOAD    r6, 12345
        add     r6, r1
        mov.l   r1, @r5
        dt      r4
        bf/s    1b
        add     #4, r5
        mov.l   @r3, r1
        CHECK   r1, 0x28737FF6
        LOAD    r1, 0x06010000 + 252
        mov.l   @r1, r1
        CHECK   r1, 0xC5CB1A51

! CRC-32 (reflected, polynomial EDB88320), one bit per step.
        mov     #-1, r1
        LOAD    r2, 0xEDB88320
        mov     r3, r5
        mov     #1, r4
        shll8   r4                      ! 256 bytes
2:      mov.b   @r5+, r6
        extu.b  r6, r6
        xor     r6, r1
        mov     #8, r7
3:      shlr    r1
        bf      4f
        xor     r2, r1
4:      dt      r7
        bf      3b
        dt      r4
        bf      2b
        not     r1, r1
        CHECK   r1, 0x4FCBF740

! Sum of the 128 words, each sign-extended.
        mov     #0, r0
        mov     #0, r7
        mov     #-128, r4
        extu.b  r4, r4                  ! 128
5:      mov.w   @(r0, r3), r5
        add     r5, r7
        dt      r4
        bf/s    5b
        add     #2, r0
        CHECK   r7, 0x0004C653

! Sum of the 64 longs, 16 displacements per pass.
        mov     #0, r7
        mov     r3, r5
        mov     #4, r4
6:      .irp    d, 0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60
        mov.l   @(\d, r5), r6
        add     r6, r7
        .endr
        dt      r4
        bf/s    6b
        add     #64, r5
        CHECK   r7, 0xC1100560

! XOR of the 256 bytes through GBR.
        ldc     r3, gbr
        mov     #0, r7
        .set    d, 0
        .rept   256
        mov.b   @(d, gbr), r0
        xor     r0, r7
        .set    d, d + 1
        .endr
        extu.b  r7, r7
        CHECK   r7, 0x32

        PROGRAM_END

