! Shifts and rotates: a population count by SHLR into the T bit, a bit reversal by SHLR and
! ROTCL, ROTL/ROTR/SHAR/SHLR loops counted by DT, the fixed shifts, and the T bit each
! single-bit shift leaves. Expected values computed on the host.
        .include "checks.inc"
        PROGRAM_START

! Each row: x, popcount(x), bit-reverse(x), x rotated left 5, right 13, x >> 7 arithmetic,
! x >> 7 logical, x << 26 (SHLL2, SHLL8, SHLL16), x >> 26 (SHLR2, SHLR8, SHLR16).
        mov.l   shift_rows_address, r8
        mov.l   @r8+, r9
1:      mov.l   @r8+, r1
        mov     r1, r2                  ! popcount in r3
        mov     #0, r3
        mov     #0, r4
        mov     #32, r5
2:      shlr    r2
        addc    r4, r3
        dt      r5
        bf      2b
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov     r1, r2                  ! reversal in r3
        mov     #32, r5
3:      shlr    r2
        rotcl   r3
        dt      r5
        bf      3b
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov     r1, r2
        mov     #5, r5
4:      rotl    r2
        dt      r5
        bf      4b
        mov.l   @r8+, r10
        CHECK_EQUAL r2, r10
        mov     r1, r2
        mov     #13, r5
5:      rotr    r2
        dt      r5
        bf      5b
        mov.l   @r8+, r10
        CHECK_EQUAL r2, r10
        mov     r1, r2
        mov     #7, r5
6:      shar    r2
        dt      r5
        bf      6b
        mov.l   @r8+, r10
        CHECK_EQUAL r2, r10
        mov     r1, r2
        mov     #7, r5
7:      shlr    r2
        dt      r5
        bf      7b
        mov.l   @r8+, r10
        CHECK_EQUAL r2, r10
        mov     r1, r2
        shll2   r2
        shll8   r2
        shll16  r2
        mov.l   @r8+, r10
        CHECK_EQUAL r2, r10
        mov     r1, r2
        shlr2   r2
        shlr8   r2
        shlr16  r2
        mov.l   @r8+, r10
        CHECK_EQUAL r2, r10
        dt      r9
        bt      8f
        bra     1b
        nop

! 33 ROTCL or ROTCR steps bring a value and T back where they started (unrolled: DT would
! change T).
8:      LOAD    r1, 0x9E3779B9
        mov     r1, r2
        sett
        .rept   33
        rotcl   r2
        .endr
        CHECK_T 1
        CHECK_EQUAL r2, r1
        mov     r1, r2
        clrt
        mov     #0, r6
        .rept   33
        rotcr   r2
        movt    r7
        add     r7, r6                  ! counts the bits passing through T
        .endr
        CHECK_T 0
        CHECK_EQUAL r2, r1
        CHECK   r6, 20                  ! popcount(0x9E3779B9) = 20, T started clear

! The T bit of the one-bit shifts.
        LOAD    r1, 0x80000001
        mov     r1, r2
        shal    r2
        CHECK_T 1
        CHECK   r2, 0x00000002
        mov     r1, r2
        shll    r2
        CHECK_T 1
        mov     r1, r2
        shar    r2
        CHECK_T 1
        CHECK   r2, 0xC0000000
        mov     r1, r2
        shlr    r2
        CHECK_T 1
        CHECK   r2, 0x40000000
        mov     r1, r2
        rotl    r2
        CHECK_T 1
        CHECK   r2, 0x00000003
        mov     r1, r2
        rotr    r2
        CHECK_T 1
        CHECK   r2, 0xC0000000
        mov     #2, r2
        shlr    r2
        CHECK_T 0
        mov     #1, r2
        shal    r2
        CHECK_T 0

! DT sets T only when the count reaches 0; 1,000 iterations leave the count at 0.
        LOAD    r5, 1000
        mov     #0, r6
11:     add     #1, r6
        dt      r5
        bf      11b
        CHECK_T 1
        CHECK   r5, 0
        CHECK   r6, 1000
        mov     #0, r5
        dt      r5
        CHECK_T 0
        CHECK   r5, 0xFFFFFFFF

        PROGRAM_END

        .align  2
shift_rows_address:
        .long   shift_rows
shift_rows:
        .long 10
        .long 0x00000000, 0, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000
        .long 0x00000001, 1, 0x80000000, 0x00000020, 0x00080000, 0x00000000, 0x00000000, 0x04000000, 0x00000000
        .long 0xFFFFFFFF, 32, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x01FFFFFF, 0xFC000000, 0x0000003F
        .long 0x80000000, 1, 0x00000001, 0x00000010, 0x00040000, 0xFF000000, 0x01000000, 0x00000000, 0x00000020
        .long 0x12345678, 13, 0x1E6A2C48, 0x468ACF02, 0xB3C091A2, 0x002468AC, 0x002468AC, 0xE0000000, 0x00000004
        .long 0xDEADBEEF, 24, 0xF77DB57B, 0xD5B7DDFB, 0xF77EF56D, 0xFFBD5B7D, 0x01BD5B7D, 0xBC000000, 0x00000037
        .long 0x55555555, 16, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0x00AAAAAA, 0x00AAAAAA, 0x54000000, 0x00000015
        .long 0x0F0F00F0, 12, 0x0F00F0F0, 0xE1E01E01, 0x07807878, 0x001E1E01, 0x001E1E01, 0xC0000000, 0x00000003
        .long 0x7FFFFFFF, 31, 0xFFFFFFFE, 0xFFFFFFEF, 0xFFFBFFFF, 0x00FFFFFF, 0x00FFFFFF, 0xFC000000, 0x0000001F
        .long 0x80000001, 2, 0x80000001, 0x00000030, 0x000C0000, 0xFF000000, 0x01000000, 0x04000000, 0x00000020
