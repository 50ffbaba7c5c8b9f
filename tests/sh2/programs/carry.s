! Multi-word arithmetic through the T bit: 64-bit ADDC, SUBC and NEGC chains and a 96-bit
! ADDC chain, against sums and differences computed with wide host integers; ADDV and SUBV
! overflow on 32 bits.
        .include "checks.inc"
        PROGRAM_START

! Each row: a (hi, lo), b (hi, lo), then a + b (hi, lo, carry), a - b (hi, lo, borrow) and
! -a (hi, lo, borrow).
        mov.l   pairs_64_address, r8
        mov.l   @r8+, r9
1:      mov.l   @r8+, r1
        mov.l   @r8+, r2
        mov.l   @r8+, r3
        mov.l   @r8+, r4
        mov     r1, r5
        mov     r2, r6
        clrt
        addc    r4, r6
        addc    r3, r5
        movt    r7
        mov.l   @r8+, r10
        CHECK_EQUAL r5, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r6, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r7, r10
        mov     r1, r5
        mov     r2, r6
        clrt
        subc    r4, r6
        subc    r3, r5
        movt    r7
        mov.l   @r8+, r10
        CHECK_EQUAL r5, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r6, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r7, r10
        clrt
        negc    r2, r6
        negc    r1, r5
        movt    r7
        mov.l   @r8+, r10
        CHECK_EQUAL r5, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r6, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r7, r10
        dt      r9
        bt      2f
        bra     1b
        nop

! Each row: a, b, a + b, ADDV's T, a - b, SUBV's T.
2:      mov.l   overflow_32_address, r8
        mov.l   @r8+, r9
3:      mov.l   @r8+, r1
        mov.l   @r8+, r2
        mov     r1, r3
        addv    r2, r3
        movt    r7
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r7, r10
        mov     r1, r3
        subv    r2, r3
        movt    r7
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r7, r10
        dt      r9
        bf      3b

! Each row: a and b as three words each, most significant first, then the sum and its carry.
        mov.l   chains_96_address, r8
        mov.l   @r8+, r9
4:      mov.l   @r8+, r1
        mov.l   @r8+, r2
        mov.l   @r8+, r3
        mov.l   @r8+, r4
        mov.l   @r8+, r5
        mov.l   @r8+, r6
        clrt
        addc    r6, r3
        addc    r5, r2
        addc    r4, r1
        movt    r7
        mov.l   @r8+, r10
        CHECK_EQUAL r1, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r2, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r7, r10
        dt      r9
        bf      4b

        PROGRAM_END

        .align  2
pairs_64_address:
        .long   pairs_64
overflow_32_address:
        .long   overflow_32
chains_96_address:
        .long   chains_96
pairs_64:
        .long 11
        .long 0x00000000, 0x00000000, 0x00000000, 0x00000000
        .long 0x00000000, 0x00000000, 0, 0x00000000, 0x00000000, 0, 0x00000000, 0x00000000, 0
        .long 0x00000000, 0x00000001, 0xFFFFFFFF, 0xFFFFFFFF
        .long 0x00000000, 0x00000000, 1, 0x00000000, 0x00000002, 1, 0xFFFFFFFF, 0xFFFFFFFF, 1
        .long 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF
        .long 0xFFFFFFFF, 0xFFFFFFFE, 1, 0x00000000, 0x00000000, 0, 0x00000000, 0x00000001, 1
        .long 0x00000000, 0xFFFFFFFF, 0x00000000, 0x00000001
        .long 0x00000001, 0x00000000, 0, 0x00000000, 0xFFFFFFFE, 0, 0xFFFFFFFF, 0x00000001, 1
        .long 0x7FFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000001
        .long 0x80000000, 0x00000000, 0, 0x7FFFFFFF, 0xFFFFFFFE, 0, 0x80000000, 0x00000001, 1
        .long 0x80000000, 0x00000000, 0x80000000, 0x00000000
        .long 0x00000000, 0x00000000, 1, 0x00000000, 0x00000000, 0, 0x80000000, 0x00000000, 1
        .long 0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210
        .long 0xFFFFFFFF, 0xFFFFFFFF, 0, 0x02468ACF, 0x13579BDF, 1, 0xFEDCBA98, 0x76543211, 1
        .long 0xFFFFFFFF, 0x00000000, 0x00000001, 0x00000000
        .long 0x00000000, 0x00000000, 1, 0xFFFFFFFE, 0x00000000, 0, 0x00000001, 0x00000000, 1
        .long 0x00000000, 0x00000005, 0x00000000, 0x00000007
        .long 0x00000000, 0x0000000C, 0, 0xFFFFFFFF, 0xFFFFFFFE, 1, 0xFFFFFFFF, 0xFFFFFFFB, 1
        .long 0x80000000, 0x00000000, 0x00000000, 0x00000001
        .long 0x80000000, 0x00000001, 0, 0x7FFFFFFF, 0xFFFFFFFF, 0, 0x80000000, 0x00000000, 1
        .long 0x00000001, 0x23456789, 0x00000000, 0xFFFFFFFF
        .long 0x00000002, 0x23456788, 0, 0x00000000, 0x2345678A, 0, 0xFFFFFFFE, 0xDCBA9877, 1
overflow_32:
        .long 8
        .long 0x7FFFFFFF, 0x00000001, 0x80000000, 1, 0x7FFFFFFE, 0
        .long 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 1, 0x80000001, 0
        .long 0x00000001, 0x00000002, 0x00000003, 0, 0xFFFFFFFF, 0
        .long 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0, 0x00000000, 0
        .long 0x80000000, 0x80000000, 0x00000000, 1, 0x00000000, 0
        .long 0x40000000, 0x40000000, 0x80000000, 1, 0x00000000, 0
        .long 0x80000000, 0x00000001, 0x80000001, 0, 0x7FFFFFFF, 1
        .long 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFE, 0, 0x80000000, 1
chains_96:
        .long 3
        .long 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000001, 0x00000000, 0x00000000, 0x00000000, 1
        .long 0x12345678, 0x9ABCDEF0, 0x12345678, 0xFEDCBA98, 0x76543210, 0xFEDCBA98, 0x11111111, 0x11111101, 0x11111110, 1
        .long 0x269E0D37, 0xF2A74DE4, 0x52E6B438, 0x0C5C7FD0, 0xA6A3A450, 0x6513270E, 0x32FA8D08, 0x994AF234, 0xB7F9DB46, 0
