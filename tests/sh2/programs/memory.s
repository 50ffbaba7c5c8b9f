! Data moves and logic on memory: the @(R0, GBR) byte operations, TAS.B, the displacement
! forms of every size, GBR stores, sign extension of byte and word loads, and the post-
! increment and pre-decrement forms when both operands name the same register. Then the
! register-only byte and word operations: CMP/STR, SWAP, XTRCT, EXTS, EXTU and immediates.
        .include "checks.inc"
        PROGRAM_START

        LOAD    r3, 0x06010000
        ldc     r3, gbr

! AND.B, OR.B, XOR.B and TST.B on the byte at GBR + R0.
        mov     #0x40, r0
        mov     #0x5A, r1
        mov.b   r1, @(r0, r3)
        and.b   #0x0F, @(r0, gbr)
        mov.b   @(r0, r3), r1
        CHECK   r1, 0x0A
        or.b    #0xF0, @(r0, gbr)
        mov.b   @(r0, r3), r1
        CHECK   r1, 0xFFFFFFFA          ! byte loads are sign-extended
        xor.b   #0xFF, @(r0, gbr)
        mov.b   @(r0, r3), r1
        CHECK   r1, 0x05
        tst.b   #0x05, @(r0, gbr)
        CHECK_T 0
        tst.b   #0xFA, @(r0, gbr)
        CHECK_T 1

! TAS.B sets T for a zero byte and sets its bit 7 either way.
        mov     r3, r4
        add     #0x50, r4
        mov     #0, r1
        mov.b   r1, @r4
        tas.b   @r4
        CHECK_T 1
        tas.b   @r4
        CHECK_T 0
        mov.b   @r4, r1
        CHECK   r1, 0xFFFFFF80

! Displacement forms (the word holds the offset divided by the access size).
        LOAD    r0, 0x8182
        mov     r3, r4
        mov.b   r0, @(15, r4)
        mov.w   r0, @(28, r4)
        LOAD    r1, 0x89ABCDEF
        mov.l   r1, @(60, r4)
        mov.b   @(15, r4), r0
        CHECK   r0, 0xFFFFFF82
        mov.w   @(28, r4), r0
        CHECK   r0, 0xFFFF8182
        mov.l   @(60, r4), r2
        CHECK_EQUAL r2, r1
        mov     #60, r0
        mov.l   @(r0, r3), r2
        CHECK_EQUAL r2, r1
        mov.w   @(r0, r3), r2
        CHECK   r2, 0xFFFF89AB

! GBR stores and loads of every size.
        LOAD    r0, 0xA1B2C3D4
        mov.l   r0, @(256, gbr)
        mov.w   r0, @(240, gbr)
        mov.b   r0, @(200, gbr)
        mov     #0, r0
        mov.l   @(256, gbr), r0
        CHECK   r0, 0xA1B2C3D4
        mov.w   @(240, gbr), r0
        CHECK   r0, 0xFFFFC3D4
        mov.b   @(200, gbr), r0
        CHECK   r0, 0xFFFFFFD4
        mov     r3, r1
        add     #100, r1
        add     #100, r1
        mov.b   @r1, r2
        CHECK   r2, 0xFFFFFFD4

! With m = n, MOV.L @Rn+, Rn keeps the loaded value and MOV.L Rn, @-Rn stores the old Rn.
        LOAD    r1, 0x06010100
        mov.l   @r1+, r1
        CHECK   r1, 0xA1B2C3D4
        LOAD    r1, 0x06010080
        mov.l   r1, @-r1
        CHECK   r1, 0x0601007C
        mov.l   @r1, r2
        CHECK   r2, 0x06010080
        mov.w   @r1+, r2
        CHECK   r2, 0x0601
        CHECK   r1, 0x0601007E
        mov.b   r2, @-r1
        mov.b   @r1+, r2
        CHECK   r2, 0x01
        CHECK   r1, 0x0601007E

! Register-only byte and word operations.
        LOAD    r1, 0x12345678
        LOAD    r2, 0xFF34FFFF
        cmp/str r2, r1
        CHECK_T 1
        LOAD    r2, 0x21436587
        cmp/str r2, r1
        CHECK_T 0
        swap.b  r1, r2
        CHECK   r2, 0x12347856
        swap.w  r1, r2
        CHECK   r2, 0x56781234
        LOAD    r2, 0x9ABCDEF0
        xtrct   r1, r2
        CHECK   r2, 0x56789ABC
        mov     #0x80, r1               ! 0xFFFFFF80
        extu.b  r1, r2
        CHECK   r2, 0x80
        exts.b  r2, r2
        CHECK   r2, 0xFFFFFF80
        extu.w  r1, r2
        CHECK   r2, 0xFF80
        LOAD    r1, 0x00008000
        exts.w  r1, r2
        CHECK   r2, 0xFFFF8000
        not     r1, r2
        CHECK   r2, 0xFFFF7FFF
        neg     r1, r2
        CHECK   r2, 0xFFFF8000
        mov     #-1, r0
        cmp/eq  #-1, r0
        CHECK_T 1
        mov     #-1, r0
        and     #0x80, r0
        CHECK   r0, 0x80
        or      #0x01, r0
        xor     #0xFF, r0
        CHECK   r0, 0x7E
        tst     #0x81, r0
        CHECK_T 1
        LOAD    r0, 0xFFFFFF00
        tst     #0xFF, r0
        CHECK_T 1
        mov     #0x7F, r1
        add     #-128, r1
        CHECK   r1, 0xFFFFFFFF

        PROGRAM_END
