! Branches and delay slots: the slot of every delayed branch runs before the target, the
! branch's condition, target and PR are taken before its slot runs, BT and BF have no slot,
! and the PC-relative forms address from the instruction's own address + 4.
        .include "checks.inc"
        PROGRAM_START

! BRA: the slot runs, then the target.
        mov     #1, r1
        bra     1f
        add     #1, r1
        add     #10, r1
1:      CHECK   r1, 2

! BF/S and BT/S decide on T before the slot changes it.
        clrt
        bf/s    2f
        sett
        jmp     @r12
        nop
2:      CHECK_T 1
        sett
        bt/s    3f
        clrt
        jmp     @r12
        nop
3:      CHECK_T 0
! Not taken, the instruction after BT/S or BF/S runs as an ordinary one.
        mov     #0, r1
        clrt
        bt/s    4f
        add     #1, r1
        add     #2, r1
4:      CHECK   r1, 3
        mov     #0, r1
        sett
        bf/s    5f
        add     #1, r1
        add     #2, r1
5:      CHECK   r1, 3

! BT and BF branch at once.
        mov     #0, r1
        sett
        bt      6f
        add     #1, r1
6:      CHECK   r1, 0
        clrt
        bt      7f
        add     #1, r1
7:      CHECK   r1, 1
        sett
        bf      8f
        add     #1, r1
8:      CHECK   r1, 2
        clrt
        bf      9f
        add     #1, r1
9:      CHECK   r1, 2

! BSR and RTS: PR is the address after the slot; the slot of RTS runs before the return.
        mov     #0, r2
        bsr     add_one
        mov     #5, r3
after_bsr:
        CHECK   r2, 6
        CHECK   r4, after_bsr
        CHECK   r5, 7

! JSR and JMP take the register as it was before their slot changes it.
        mov.l   set_r6_address, r1
        jsr     @r1
        mov     #0, r1
after_jsr:
        CHECK   r6, 1
        CHECK   r4, after_jsr
        mov.l   jmp_target_address, r1
        jmp     @r1
        mov     #9, r7
        jmp     @r12
        nop
jmp_target:
        CHECK   r7, 9

! BRAF and BSRF go to their own address + 4 + Rm.
        mov     #(braf_target - braf_base), r1
        braf    r1
        nop
braf_base:
        jmp     @r12
        nop
braf_target:
        LOAD    r1, (set_r6_to_3 - bsrf_base)
        bsrf    r1
        mov     #0, r6
bsrf_base:
        CHECK   r6, 3
        CHECK   r4, bsrf_base

! RTS returns to PR as it was before its slot loaded a new one.
        bsr     load_pr
        nop
after_load_pr:
        CHECK   r4, after_load_pr
        sts     pr, r5
        CHECK   r5, 0x12345678

! A counted loop whose BT/S slot runs on every pass, taken or not.
        mov     #0, r1
        mov     #10, r2
10:     dt      r2
        bt/s    11f
        add     #3, r1
        bra     10b
        nop
11:     CHECK   r1, 30

! MOVA and the PC-relative loads.
        mova    pc_data, r0
        LOAD    r1, pc_data
        CHECK_EQUAL r0, r1
        mov.l   pc_data, r2
        CHECK   r2, 0xCAFEF00D
        mov.w   pc_word, r3
        CHECK   r3, 0xFFFF8001
        bra     12f
        nop
        .align  2
pc_data:
        .long   0xCAFEF00D
pc_word:
        .short  0x8001
        .align  2
12:
        PROGRAM_END

add_one:
        sts     pr, r4
        mov     r3, r2
        add     #1, r2
        rts
        mov     #7, r5
set_r6:
        sts     pr, r4
        rts
        mov     #1, r6
set_r6_to_3:
        sts     pr, r4
        rts
        mov     #3, r6
load_pr:
        sts     pr, r4
        mov.l   new_pr, r6
        rts
        lds     r6, pr
        .align  2
new_pr:
        .long   0x12345678
set_r6_address:
        .long   set_r6
jmp_target_address:
        .long   jmp_target
