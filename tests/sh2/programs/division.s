! Division by DIV0U/DIV0S and DIV1 steps, in the four forms of the SH-2 programming manual:
! unsigned 32/16 and 64/32, signed 16/16 and 32/32. Each table row is the operands and the
! quotient computed on the host (truncating, as C does).
        .include "checks.inc"
        PROGRAM_START

! DIV0S takes the signs of both operands into Q and M and sets T when they differ.
        LOAD    r1, 0x80000000
        mov     #1, r2
        div0s   r2, r1                  ! Q = 1, M = 0
        CHECK_T 1
        stc     sr, r3
        mov.l   qm_mask, r4
        and     r4, r3
        CHECK   r3, 0x00000100
        div0s   r1, r1                  ! Q = M = 1
        CHECK_T 0
        div0u
        CHECK_T 0
        stc     sr, r3
        and     r4, r3
        CHECK   r3, 0

! R1 (32 bits) / R0 (16 bits) = R1 (16 bits), unsigned.
        mova    unsigned_32_16, r0
        mov     r0, r8
        mov.l   @r8+, r9
1:      mov.l   @r8+, r1
        mov.l   @r8+, r0
        mov.l   @r8+, r10
        shll16  r0
        div0u
        .rept   16
        div1    r0, r1
        .endr
        rotcl   r1
        extu.w  r1, r1
        CHECK_EQUAL r1, r10
        dt      r9
        bf      1b

! R1:R2 (64 bits) / R0 (32 bits) = R2 (32 bits), unsigned.
        mov.l   unsigned_64_32_address, r8
        mov.l   @r8+, r9
2:      mov.l   @r8+, r1
        mov.l   @r8+, r2
        mov.l   @r8+, r0
        mov.l   @r8+, r10
        div0u
        .rept   32
        rotcl   r2
        div1    r0, r1
        .endr
        rotcl   r2
        CHECK_EQUAL r2, r10
        dt      r9
        bf      2b

! R1 (16 bits) / R0 (16 bits) = R1 (16 bits), signed.
        mov.l   signed_16_16_address, r8
        mov.l   @r8+, r9
3:      mov.l   @r8+, r1
        mov.l   @r8+, r0
        mov.l   @r8+, r10
        shll16  r0
        exts.w  r1, r1
        xor     r2, r2
        mov     r1, r3
        rotcl   r3
        subc    r2, r1                  ! a negative dividend becomes its one's complement
        div0s   r0, r1
        .rept   16
        div1    r0, r1
        .endr
        exts.w  r1, r1
        rotcl   r1
        addc    r2, r1                  ! back from one's to two's complement
        exts.w  r1, r1
        CHECK_EQUAL r1, r10
        dt      r9
        bf      3b

! R1 (32 bits) / R0 (32 bits) = R1 (32 bits), signed.
        mov.l   signed_32_32_address, r8
        mov.l   @r8+, r9
4:      mov.l   @r8+, r1
        mov.l   @r8+, r0
        mov.l   @r8+, r10
        mov     r1, r3
        rotcl   r3
        subc    r2, r2                  ! R2:R1 = the dividend sign-extended to 64 bits
        xor     r3, r3
        subc    r3, r1
        div0s   r0, r2
        .rept   32
        rotcl   r1
        div1    r0, r2
        .endr
        rotcl   r1
        addc    r3, r1
        CHECK_EQUAL r1, r10
        dt      r9
        bf      4b

        PROGRAM_END

        .align  2
qm_mask:
        .long   0x00000300
unsigned_64_32_address:
        .long   unsigned_64_32
signed_16_16_address:
        .long   signed_16_16
signed_32_32_address:
        .long   signed_32_32
unsigned_32_16:
        .long 10
        .long 0x00000000, 0x00000001, 0x00000000
        .long 0x0000FFFF, 0x00000001, 0x0000FFFF
        .long 0x00000064, 0x00000007, 0x0000000E
        .long 0x12345678, 0x00001235, 0x0000FFF6
        .long 0xFFFEFFFF, 0x0000FFFF, 0x0000FFFF
        .long 0x7FFFFFFF, 0x00008000, 0x0000FFFF
        .long 0x000F4240, 0x000003E8, 0x000003E8
        .long 0x0000ABCD, 0x0000ABCD, 0x00000001
        .long 0x00010000, 0x00000002, 0x00008000
        .long 0x89ABCDEF, 0x0000FEDC, 0x00008A49
unsigned_64_32:
        .long 8
        .long 0x00000000, 0x00000005, 0x00000003, 0x00000001
        .long 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001
        .long 0x12345678, 0x9ABCDEF0, 0x87654321, 0x226B9022
        .long 0x00000001, 0x00000000, 0x00000002, 0x80000000
        .long 0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF
        .long 0x00000001, 0x00000000, 0xFFFFFFFF, 0x00000001
        .long 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF
        .long 0x00000000, 0x3B9ACA07, 0x0000000A, 0x05F5E100
signed_16_16:
        .long 14
        .long 0x00000064, 0x00000007, 0x0000000E   ! 100 / 7
        .long 0xFFFFFF9C, 0x00000007, 0xFFFFFFF2   ! -100 / 7
        .long 0x00000064, 0xFFFFFFF9, 0xFFFFFFF2   ! 100 / -7
        .long 0xFFFFFF9C, 0xFFFFFFF9, 0x0000000E   ! -100 / -7
        .long 0x00007FFF, 0x00000001, 0x00007FFF   ! 32767 / 1
        .long 0xFFFF8000, 0x00000001, 0xFFFF8000   ! -32768 / 1
        .long 0xFFFF8001, 0xFFFFFFFF, 0x00007FFF   ! -32767 / -1
        .long 0x00000007, 0x00000064, 0x00000000   ! 7 / 100
        .long 0xFFFFFFF9, 0x00000064, 0x00000000   ! -7 / 100
        .long 0x00000000, 0xFFFFFFFD, 0x00000000   ! 0 / -3
        .long 0xFFFF8AD0, 0x0000012C, 0xFFFFFF9C   ! -30000 / 300
        .long 0xFFFFFFFF, 0x00000001, 0xFFFFFFFF   ! -1 / 1
        .long 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001   ! -1 / -1
        .long 0x00003039, 0xFFFFFF85, 0xFFFFFF9C   ! 12345 / -123
signed_32_32:
        .long 18
        .long 0x00000064, 0x00000007, 0x0000000E   ! 100 / 7
        .long 0xFFFFFF9C, 0x00000007, 0xFFFFFFF2   ! -100 / 7
        .long 0x00000064, 0xFFFFFFF9, 0xFFFFFFF2   ! 100 / -7
        .long 0xFFFFFF9C, 0xFFFFFFF9, 0x0000000E   ! -100 / -7
        .long 0x7FFFFFFF, 0x00000001, 0x7FFFFFFF   ! 2147483647 / 1
        .long 0x80000001, 0x00000001, 0x80000001   ! -2147483647 / 1
        .long 0x7FFFFFFF, 0xFFFFFFFF, 0x80000001   ! 2147483647 / -1
        .long 0x80000000, 0x00000002, 0xC0000000   ! -2147483648 / 2
        .long 0x80000001, 0xFFFFFFFE, 0x3FFFFFFF   ! -2147483647 / -2
        .long 0x00000001, 0x7FFFFFFF, 0x00000000   ! 1 / 2147483647
        .long 0xFFFFFFFF, 0x7FFFFFFF, 0x00000000   ! -1 / 2147483647
        .long 0x075BCD15, 0xFFFFFC18, 0xFFFE1DC0   ! 123456789 / -1000
        .long 0xC521974F, 0x00003039, 0xFFFEC77C   ! -987654321 / 12345
        .long 0x00000000, 0xFFFFFFFB, 0x00000000   ! 0 / -5
        .long 0x00000005, 0x00000006, 0x00000000   ! 5 / 6
        .long 0xFFFFFFFB, 0x00000006, 0x00000000   ! -5 / 6
        .long 0xFFFFFFFA, 0x00000003, 0xFFFFFFFE   ! -6 / 3
        .long 0x00000006, 0xFFFFFFFD, 0xFFFFFFFE   ! 6 / -3
