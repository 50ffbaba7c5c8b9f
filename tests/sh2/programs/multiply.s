! Multiplication: DMULS.L, DMULU.L, MUL.L, MULS.W and MULU.W against 64-bit host products;
! MAC.L and MAC.W dot products into MACH:MACL; and the saturating forms (S = 1): MAC.W
! saturates MACL at 32 bits, MAC.L saturates MACH:MACL at 48 bits (MACH bits 0-15 being the
! top of the accumulator), both ways.
        .include "checks.inc"
        PROGRAM_START

! Each row: a, b, then the signed product (hi, lo), the unsigned product (hi, lo), MUL.L,
! MULS.W and MULU.W.
        mov.l   products_address, r8
        mov.l   @r8+, r9
1:      mov.l   @r8+, r1
        mov.l   @r8+, r2
        dmuls.l r1, r2
        sts     mach, r3
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        dmulu.l r2, r1
        sts     mach, r3
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        lds     r1, mach                ! MUL.L and the word forms leave MACH alone
        mul.l   r1, r2
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        muls.w  r1, r2
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        mulu.w  r2, r1
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        sts     mach, r4
        CHECK_EQUAL r4, r1
        dt      r9
        bt      2f
        bra     1b
        nop

! Dot products of eight longs and of eight words with S = 0 (the reset SR has S set).
2:      stc     sr, r3
        mov     #-3, r4
        and     r4, r3
        ldc     r3, sr
        clrmac
        mov.l   mac_long_a_address, r1
        mov.l   mac_long_b_address, r2
        .rept   8
        mac.l   @r1+, @r2+
        .endr
        mov.l   mac_long_sum_address, r8
        sts     mach, r3
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        mov.l   mac_long_b_end, r10
        CHECK_EQUAL r2, r10

        clrmac
        mov.l   mac_word_a_address, r1
        mov.l   mac_word_b_address, r2
        .rept   8
        mac.w   @r1+, @r2+
        .endr
        mov.l   mac_word_sum_address, r8
        sts     mach, r3
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10

! MAC.W with S = 0 carries into MACH.
        mov     #1, r3
        lds     r3, mach
        mov     #-1, r3
        lds     r3, macl
        mov.l   mac_word_a_address, r1
        add     #6, r1                  ! 0x2FA9
        mov.l   mac_word_one_address, r2
        mac.w   @r1+, @r2+
        sts     mach, r3
        sts     macl, r4
        CHECK   r3, 0x00000002
        CHECK   r4, 0x00002FA8

! S = 1 from here on.
        stc     sr, r3
        mov     #2, r4
        or      r4, r3
        ldc     r3, sr

! Each row: MACH, MACL, a, b, then MACH and MACL after MAC.L @(a), @(b).
        mov.l   mac_long_saturating_address, r8
        mov.l   @r8+, r9
3:      mov.l   @r8+, r3
        lds     r3, mach
        mov.l   @r8+, r3
        lds     r3, macl
        mov     r8, r1
        mov     r8, r2
        add     #4, r2
        mac.l   @r1+, @r2+
        add     #8, r8
        sts     mach, r3
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r3, r10
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        dt      r9
        bf      3b

! Each row: MACL, the words a and b, then MACL after MAC.W @(a), @(b).
        mov.l   mac_word_saturating_address, r8
        mov.l   @r8+, r9
4:      mov.l   @r8+, r3
        lds     r3, macl
        mov     r8, r1
        mov     r8, r2
        add     #2, r2
        mac.w   @r1+, @r2+
        add     #4, r8
        sts     macl, r4
        mov.l   @r8+, r10
        CHECK_EQUAL r4, r10
        dt      r9
        bf      4b

        PROGRAM_END

        .align  2
products_address:
        .long   products
mac_long_a_address:
        .long   mac_long_a
mac_long_b_address:
        .long   mac_long_b
mac_long_b_end:
        .long   mac_long_b + 32
mac_long_sum_address:
        .long   mac_long_sum
mac_word_a_address:
        .long   mac_word_a
mac_word_b_address:
        .long   mac_word_b
mac_word_sum_address:
        .long   mac_word_sum
mac_word_one_address:
        .long   mac_word_one
mac_long_saturating_address:
        .long   mac_long_saturating
mac_word_saturating_address:
        .long   mac_word_saturating
mac_word_one:
        .short  0x0001
        .align  2
products:
        .long 10
        .long 0x00000000, 0x00000000
        .long 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000
        .long 0x00000001, 0x00000001
        .long 0x00000000, 0x00000001, 0x00000000, 0x00000001, 0x00000001, 0x00000001, 0x00000001
        .long 0xFFFFFFFF, 0xFFFFFFFF
        .long 0x00000000, 0x00000001, 0xFFFFFFFE, 0x00000001, 0x00000001, 0x00000001, 0xFFFE0001
        .long 0x80000000, 0x80000000
        .long 0x40000000, 0x00000000, 0x40000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000
        .long 0x7FFFFFFF, 0x80000000
        .long 0xC0000000, 0x80000000, 0x3FFFFFFF, 0x80000000, 0x80000000, 0x00000000, 0x00000000
        .long 0x12345678, 0x9ABCDEF0
        .long 0xF8CC93D6, 0x242D2080, 0x0B00EA4E, 0x242D2080, 0x242D2080, 0xF4D52080, 0x4B4D2080
        .long 0xFFFF8000, 0x00007FFF
        .long 0xFFFFFFFF, 0xC0008000, 0x00007FFE, 0xC0008000, 0xC0008000, 0xC0008000, 0x3FFF8000
        .long 0x00000003, 0xFFFFFFFD
        .long 0xFFFFFFFF, 0xFFFFFFF7, 0x00000002, 0xFFFFFFF7, 0xFFFFFFF7, 0xFFFFFFF7, 0x0002FFF7
        .long 0x0001FFFF, 0x0003FFFF
        .long 0x00000007, 0xFFFA0001, 0x00000007, 0xFFFA0001, 0xFFFA0001, 0x00000001, 0xFFFE0001
        .long 0xDEADBEEF, 0xCAFEBABE
        .long 0x06E631CE, 0x88CF5B62, 0xB092AB7B, 0x88CF5B62, 0x88CF5B62, 0x119A5B62, 0x8B475B62
mac_long_a:
        .long 0x80000000, 0x7FFFFFFF, 0x8F4D3E27, 0xDB5B5FAB, 0xEC99108D, 0xC7FDE805, 0x7734D7C1, 0x73AB4876
mac_long_b:
        .long 0x80000000, 0x80000001, 0x965EDA32, 0x309D6B79, 0x2F45E678, 0xCDCC6929, 0x830C71C2, 0x79CB9E86
mac_long_sum:
        .long 0x2BCA4FE4, 0xE917235B
mac_word_a:
        .short 0x8000, 0x7FFF, 0xCB00, 0x2FA9, 0x1818, 0x7253, 0x4DAB, 0x244C
mac_word_b:
        .short 0x8000, 0x8000, 0xCF44, 0xE3EF, 0xB185, 0xA26B, 0x0AB8, 0x986E
        .align 2
mac_word_sum:
        .long 0xFFFFFFFF, 0xC8416A80
mac_long_saturating:
        .long 10
        .long 0x00007FFF, 0xFFFFFFFE, 0x00000001, 0x00000001, 0x00007FFF, 0xFFFFFFFF
        .long 0x00007FFF, 0xFFFFFFFE, 0x00000002, 0x00000001, 0x00007FFF, 0xFFFFFFFF
        .long 0x00000000, 0x00000000, 0x7FFFFFFF, 0x7FFFFFFF, 0x00007FFF, 0xFFFFFFFF
        .long 0x00000000, 0x00000000, 0x80000000, 0x7FFFFFFF, 0xFFFF8000, 0x00000000
        .long 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, 0xFFFFFFFF, 0xFFFFFFFE
        .long 0xFFFF8000, 0x00000000, 0xFFFFFFFF, 0x00000001, 0xFFFF8000, 0x00000000
        .long 0xFFFF8000, 0x00000000, 0x00000001, 0x00000001, 0xFFFF8000, 0x00000001
        .long 0x00001234, 0x89ABCDEF, 0x00010000, 0x00010000, 0x00001235, 0x89ABCDEF
        .long 0xFFFF7FFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00007FFF, 0xFFFFFFFF
        .long 0x00008000, 0x00000000, 0x00000000, 0x00000000, 0xFFFF8000, 0x00000000
mac_word_saturating:
        .long 7
        .long 0x7FFFFFFF
        .short 0x0001, 0x0001
        .long 0x7FFFFFFF
        .long 0x80000000
        .short 0xFFFF, 0x0001
        .long 0x80000000
        .long 0x7FFFFFFE
        .short 0x0001, 0x0001
        .long 0x7FFFFFFF
        .long 0x12345678
        .short 0x0100, 0x0100
        .long 0x12355678
        .long 0x7FFF0000
        .short 0x7FFF, 0x7FFF
        .long 0x7FFFFFFF
        .long 0x80000000
        .short 0x8000, 0x8000
        .long 0xC0000000
        .long 0xFFFFFFFF
        .short 0x8000, 0x7FFF
        .long 0xC0007FFF
