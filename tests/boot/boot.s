! The boot image: a small BIOS of our own that exercises the machine from the SH-2 side and
! writes what it found into a result table (layout.inc). The master installs the vector
! tables, takes the V-blank interrupts, talks to the SMPC (INTBACK, SETSMEM, SSHON), starts
! the slave and signals it both ways through MINIT and SINIT, runs an SCU DMA transfer, a DSP
! program, the SCU timers, the division unit, the on-chip DMA controller and a backup-RAM
! write, starts the sound CPU on a program that keeps a tone playing, programs the VDP2 with
! a picture and the VDP1 with two polygons over it, then sets the done flag and both CPUs spin
! in idle loops.
!
! Every wait is bounded by V-blanks, so a part that never answers marks its item failed and
! the image goes on. The SMEM bytes and the backup-RAM byte it changes are put back.

        .include "layout.inc"
        .include "macros.inc"

        .text
        .global _start
_start:
! The vectors the master boots with (VBR 0): the reset PC and stack, then a handler that
! returns at once for anything that arrives before the real tables are installed.
        .long   master_entry
        .long   MASTER_STACK
        .rept   254
        .long   early_handler
        .endr

early_handler:
        rte
        nop

master_entry:
        LOAD    r0, 0xF0                ! interrupt mask 15 while the tables are built
        ldc     r0, sr

! Counters and results start at 0.
        LOAD    r1, RESULTS
        LOAD    r2, COUNTERS_END
        mov     #0, r0
1:      mov.l   r0, @r1
        add     #4, r1
        cmp/hs  r2, r1
        bf      1b
        STORE_L RESULTS, RESULT_MAGIC
        STORE_L (RESULTS + 4), ITEM_COUNT

! Vector tables: every entry to its CPU's catch-all handler, then the ones used.
        LOAD    r4, MASTER_VECTORS
        LOAD    r5, unexpected_handler
        LOAD    r6, master_vector_list
        CALL    install_vectors
        LOAD    r4, SLAVE_VECTORS
        LOAD    r5, slave_unexpected_handler
        LOAD    r6, slave_vector_list
        CALL    install_vectors
        LOAD    r0, MASTER_VECTORS
        ldc     r0, vbr

! vectors: the installed table serves a TRAPA.
        BEGIN_ITEM
        stc     vbr, r2
        EXPECT  r2, MASTER_VECTORS
        trapa   #VECTOR_TRAP
        FETCH_L r2, TRAP_COUNT
        EXPECT  r2, 1
        END_ITEM ITEM_VECTORS

! Take interrupts from here on.
        STORE_L SCU_IMS, IMS_RUNNING
        mov     #0, r0
        ldc     r0, sr

! vblank: V-Blank-In interrupts arrive (the runner compares the counts with the frames).
        BEGIN_ITEM
        WAIT_FOR VBLANK_IN_COUNT, 2
        EXPECT_T
        END_ITEM ITEM_VBLANK

        CALL    check_smpc
        CALL    check_slave
        CALL    check_scu_dma
        CALL    check_scu_dsp
        CALL    check_scu_timers
        CALL    check_division_unit
        CALL    check_dmac
        CALL    check_backup_ram
        CALL    check_sound

! unexpected: no interrupt came that the image did not ask for.
        BEGIN_ITEM
        FETCH_L r2, UNEXPECTED_COUNT
        EXPECT  r2, 0
        FETCH_L r2, SLAVE_UNEXPECTED_COUNT
        EXPECT  r2, 0
        END_ITEM ITEM_UNEXPECTED

        CALL    draw_picture
        STORE_L SLAVE_COMMAND, 2
        STORE_L RESULT_DONE, 1

! The master's idle loop: five instructions, one block, round and round.
        LOAD    r8, MASTER_IDLE_COUNT
        mov     #0, r9
master_idle:
        mov.l   @r8, r0
        add     #1, r9
        mov.l   r9, @r8
        bra     master_idle
        nop

! ---------------------------------------------------------------------------------------
! install_vectors: r4 = table, r5 = the catch-all handler, r6 = the (vector, handler) list.
install_vectors:
        mov     r4, r1
        mov     #1, r2
        shll8   r2                      ! 256 entries
1:      mov.l   r5, @r1
        dt      r2
        bf/s    1b
        add     #4, r1
2:      mov.l   @r6+, r0                ! vector number, -1 ends the list
        cmp/eq  #-1, r0
        bt      3f
        mov.l   @r6+, r2
        shll2   r0
        add     r4, r0
        bra     2b
        mov.l   r2, @r0
3:      rts
        nop

! wait_at_least: T = 1 once the long at r4 is at least r5 (unsigned); T = 0 when four
! V-blanks pass first. Uses r0-r3.
wait_at_least:
        LOAD    r1, VBLANK_IN_COUNT
        mov.l   @r1, r2
        add     #4, r2
1:      mov.l   @r4, r0
        cmp/hs  r5, r0
        bt      2f
        mov.l   @r1, r3
        cmp/hs  r2, r3
        bf      1b
        clrt
2:      rts
        nop

! ---------------------------------------------------------------------------------------
! SMPC: INTBACK with the status and the pads, SETSMEM and the status read back.
check_smpc:
        sts.l   pr, @-r15

! smpc-status: the status result of INTBACK. The area code and the SMEM bytes are kept in
! the item's values for the runner to compare with BASE.INI and SMEM.BIN.
        BEGIN_ITEM
        SMPC_SET IREG0, 0x01            ! the status
        SMPC_SET IREG1, 0x08            ! and the pads
        SMPC_SET IREG2, 0xF0
        SMPC_SET COMREG, 0x10           ! INTBACK, run at line 50 or V-Blank-In
        WAIT_FOR SMPC_COUNT, 1
        EXPECT_T
        SMPC_GET r2, SMPC_SR
        EXPECT  r2, 0x60                ! the status, and more results to come
        SMPC_GET r2, (OREG0 + 2 * 10)
        EXPECT  r2, 0x3F
        SMPC_GET r2, (OREG0 + 2 * 11)
        EXPECT  r2, 0x42
        SMPC_GET r2, (OREG0 + 2 * 9)
        RESULT_VALUE ITEM_SMPC_STATUS, 0, r2
        CALL    read_smem_bytes
        mov     r0, r10                 ! the battery bytes as they were
        RESULT_VALUE ITEM_SMPC_STATUS, 1, r10
        END_ITEM ITEM_SMPC_STATUS

! smpc-pads: continuing the exchange gives the pad result at once.
        BEGIN_ITEM
        SMPC_SET IREG0, 0x80            ! bit 7 toggled: continue
        WAIT_FOR SMPC_COUNT, 2
        EXPECT_T
        SMPC_GET r2, SMPC_SR
        EXPECT  r2, 0xC0
        SMPC_GET r2, (OREG0 + 2 * 0)
        EXPECT  r2, 0xF1
        SMPC_GET r2, (OREG0 + 2 * 1)
        EXPECT  r2, 0x02
        SMPC_GET r2, (OREG0 + 2 * 2)    ! no button held on pad 1
        EXPECT  r2, 0xFF
        SMPC_GET r2, (OREG0 + 2 * 3)
        EXPECT  r2, 0xFF
        END_ITEM ITEM_SMPC_PADS

! smpc-setsmem: SETSMEM with every bit of the battery bytes flipped, the status shows the
! new bytes, then SETSMEM puts the old ones back.
        BEGIN_ITEM
        mov     r10, r4
        not     r4, r4
        CALL    set_smem
        EXPECT  r0, 0x17                ! OREG31 names SETSMEM
        mov     #3, r4
        CALL    intback_status
        EXPECT_T
        CALL    read_smem_bytes
        mov     r10, r2
        not     r2, r2
        EXPECT_EQ_REG r0, r2
        mov     r10, r4
        CALL    set_smem
        EXPECT  r0, 0x17
        mov     #4, r4
        CALL    intback_status
        EXPECT_T
        CALL    read_smem_bytes
        EXPECT_EQ_REG r0, r10
        END_ITEM ITEM_SMPC_SETSMEM

        lds.l   @r15+, pr
        rts
        nop

! r0 = OREG12-OREG15, the battery bytes of the last status result, as one long.
read_smem_bytes:
        LOAD    r1, (SMPC + OREG0 + 2 * 12)
        mov     #4, r2
        mov     #0, r0
1:      mov.b   @r1, r3
        extu.b  r3, r3
        shll8   r0
        or      r3, r0
        dt      r2
        bf/s    1b
        add     #2, r1
        rts
        nop

! SETSMEM with the four bytes of r4 (the highest first); r0 = OREG31 afterwards.
set_smem:
        LOAD    r1, (SMPC + IREG0)
        mov     #4, r2
        mov     r4, r3
1:      mov     r3, r0
        shlr16  r0
        shlr8   r0
        mov.b   r0, @r1
        shll8   r3
        dt      r2
        bf/s    1b
        add     #2, r1
        LOAD    r1, (SMPC + COMREG)
        mov     #0x17, r0
        mov.b   r0, @r1
        LOAD    r1, (SMPC + OREG0 + 2 * 31)
        mov.b   @r1, r0
        extu.b  r0, r0
        rts
        nop

! An INTBACK for the status only; T = 1 once the SMPC interrupt count reaches r4.
intback_status:
        sts.l   pr, @-r15
        mov.l   r4, @-r15
        SMPC_SET IREG0, 0x01
        SMPC_SET IREG1, 0x00
        SMPC_SET IREG2, 0xF0
        SMPC_SET COMREG, 0x10
        mov.l   @r15+, r5
        LOAD    r4, SMPC_COUNT
        CALL    wait_at_least
        lds.l   @r15+, pr
        rts
        nop

! ---------------------------------------------------------------------------------------
! The slave: SSHON, then an interrupt each way through MINIT and SINIT.
check_slave:
        sts.l   pr, @-r15

! slave-start: the slave runs from master VBR + 0x250 on the default stack.
        BEGIN_ITEM
        SMPC_SET COMREG, 0x02           ! SSHON
        WAIT_FOR SLAVE_READY, 1
        EXPECT_T
        FETCH_L r2, SLAVE_STARTED
        EXPECT  r2, 0x06001000
        RESULT_VALUE ITEM_SLAVE_START, 0, r2
        END_ITEM ITEM_SLAVE_START

! minit: a MINIT write interrupts the slave through its timer's input capture.
        BEGIN_ITEM
        STORE_W MINIT, 0x1234
        WAIT_FOR SLAVE_CAPTURE_COUNT, 1
        EXPECT_T
        END_ITEM ITEM_MINIT

! sinit: the slave's SINIT write interrupts the master the same way.
        BEGIN_ITEM
        STORE_W IPRB, 0x0900            ! timer level 9
        STORE_W VCRC, (VECTOR_MASTER_CAPTURE << 8)
        CLEAR_TIMER_FLAGS
        STORE_B TIER, 0x81              ! input-capture interrupt on
        STORE_L SLAVE_COMMAND, 1
        WAIT_FOR MASTER_CAPTURE_COUNT, 1
        EXPECT_T
        END_ITEM ITEM_SINIT
        STORE_B TIER, 0x01

        lds.l   @r15+, pr
        rts
        nop

slave_entry:
        LOAD    r1, SLAVE_STARTED
        mov.l   r15, @r1
        STORE_W IPRB, 0x0A00            ! the slave's timer level 10
        STORE_W VCRC, (VECTOR_SLAVE_CAPTURE << 8)
        CLEAR_TIMER_FLAGS
        STORE_B TIER, 0x81
        STORE_L SLAVE_READY, 1
        LOAD    r2, SLAVE_COMMAND
slave_poll:
        mov.l   @r2, r0
        cmp/eq  #1, r0
        bt      slave_write_sinit
        cmp/eq  #2, r0
        bt      slave_idle_start
        bra     slave_poll
        nop
slave_write_sinit:
        mov     #0, r0
        mov.l   r0, @r2
        STORE_W SINIT, 0x5678
        LOAD    r2, SLAVE_COMMAND
        bra     slave_poll
        nop

! The slave's idle loop, like the master's.
slave_idle_start:
        LOAD    r8, SLAVE_IDLE_COUNT
        mov     #0, r9
slave_idle:
        mov.l   @r8, r0
        add     #1, r9
        mov.l   r9, @r8
        bra     slave_idle
        nop

! ---------------------------------------------------------------------------------------
! scu-dma: a level-0 transfer started by its start bit copies a counting pattern and raises
! its end interrupt.
check_scu_dma:
        sts.l   pr, @-r15
        BEGIN_ITEM
        LOAD    r1, SCU_DMA_SOURCE
        LOAD    r2, SCU_DMA_TARGET
        LOAD    r3, SCU_DMA_BYTES
        mov     #3, r4
        mov     #0, r5
1:      mov.b   r4, @r1                 ! source byte i = i * 5 + 3, target byte 0
        mov.b   r5, @r2
        add     #1, r1
        add     #1, r2
        add     #5, r4
        dt      r3
        bf      1b
        STORE_L SCU_D0R, SCU_DMA_SOURCE
        STORE_L SCU_D0W, SCU_DMA_TARGET
        STORE_L SCU_D0C, SCU_DMA_BYTES
        STORE_L SCU_D0AD, 0x101         ! both addresses step by 4
        STORE_L SCU_D0MD, 0x07          ! started by the start bit
        STORE_L SCU_D0EN, 0x101
        WAIT_FOR SCU_DMA_COUNT, 1
        EXPECT_T
        LOAD    r4, SCU_DMA_SOURCE
        LOAD    r5, SCU_DMA_TARGET
        LOAD    r6, SCU_DMA_BYTES
        CALL    compare_bytes
        EXPECT  r0, SCU_DMA_BYTES
        RESULT_VALUE ITEM_SCU_DMA, 0, r0
        END_ITEM ITEM_SCU_DMA
        lds.l   @r15+, pr
        rts
        nop

! r0 = how many of the r6 bytes at r4 and r5 are equal before the first difference.
compare_bytes:
        mov     #0, r0
1:      mov.b   @r4+, r1
        mov.b   @r5+, r2
        cmp/eq  r1, r2
        bf      2f
        add     #1, r0
        cmp/eq  r6, r0
        bf      1b
2:      rts
        nop

! scu-dsp: a two-instruction program (MVI into data RAM, ENDI) loaded through PPD runs to
! its end with its interrupt, and PDD reads its result.
check_scu_dsp:
        sts.l   pr, @-r15
        BEGIN_ITEM
        STORE_L SCU_PPAF, 0x8000        ! program RAM write from address 0
        STORE_L SCU_PPD, ((2 << 30) | (0 << 26) | 0x12345)     ! MVI #0x12345, MC0
        STORE_L SCU_PPD, ((0xF << 28) | (1 << 27))              ! ENDI
        STORE_L SCU_PPAF, 0x18000       ! run from address 0
        WAIT_FOR DSP_END_COUNT, 1
        EXPECT_T
        STORE_L SCU_PDA, 0              ! bank 0, word 0
        FETCH_L r2, SCU_PDD
        EXPECT  r2, 0x12345
        RESULT_VALUE ITEM_SCU_DSP, 0, r2
        END_ITEM ITEM_SCU_DSP
        lds.l   @r15+, pr
        rts
        nop

! scu-timers: Timer 0 on line 10 of every frame, and Timer 1 armed there.
check_scu_timers:
        sts.l   pr, @-r15
        BEGIN_ITEM
        STORE_L SCU_T0C, 10
        STORE_L SCU_T1S, 200
        STORE_L SCU_T1MD, 0x101         ! counting from the Timer 0 line
        STORE_L SCU_IMS, IMS_TIMERS
        WAIT_FOR TIMER0_COUNT, 2
        EXPECT_T
        WAIT_FOR TIMER1_COUNT, 2
        EXPECT_T
        STORE_L SCU_T1MD, 0x100         ! disarmed at the next Timer 0 match
        STORE_L SCU_IMS, IMS_RUNNING
        FETCH_L r2, TIMER0_COUNT
        RESULT_VALUE ITEM_SCU_TIMERS, 0, r2
        FETCH_L r2, TIMER1_COUNT
        RESULT_VALUE ITEM_SCU_TIMERS, 1, r2
        END_ITEM ITEM_SCU_TIMERS
        lds.l   @r15+, pr
        rts
        nop

! ---------------------------------------------------------------------------------------
! divu: -7 / 3 gives -2 remainder -1; a 64/32 quotient too large sets OVF and interrupts.
check_division_unit:
        sts.l   pr, @-r15
        BEGIN_ITEM
        STORE_W IPRA, 0xCB00            ! division unit level 12, DMA controller level 11
        STORE_L DVSR, 3
        STORE_L DVDNT, -7
        FETCH_L r2, DVDNT
        EXPECT  r2, -2
        RESULT_VALUE ITEM_DIVU, 0, r2
        FETCH_L r2, DVDNTH
        EXPECT  r2, -1
        RESULT_VALUE ITEM_DIVU, 1, r2
        STORE_L VCRDIV, VECTOR_DIVU
        STORE_L DVCR, 2                 ! overflow interrupt on
        STORE_L DVSR, 1
        STORE_L DVDNTH, 1
        STORE_L DVDNTL, 0               ! 0x1_00000000 / 1 does not fit
        FETCH_L r2, DVCR
        EXPECT  r2, 3
        WAIT_FOR DIVU_OVERFLOW_COUNT, 1
        EXPECT_T
        STORE_L DVCR, 0
        END_ITEM ITEM_DIVU
        lds.l   @r15+, pr
        rts
        nop

! dmac: channel 0 of the on-chip DMA controller copies 16 longs and interrupts.
check_dmac:
        sts.l   pr, @-r15
        BEGIN_ITEM
        LOAD    r1, DMAC_SOURCE
        LOAD    r2, DMAC_TARGET
        mov     #DMAC_LONGS, r3
        LOAD    r4, 0x01020304
        LOAD    r5, 0x11111111
1:      mov.l   r4, @r1
        mov     #0, r0
        mov.l   r0, @r2
        add     r5, r4
        add     #4, r1
        dt      r3
        bf/s    1b
        add     #4, r2
        STORE_L SAR0, DMAC_SOURCE
        STORE_L DAR0, DMAC_TARGET
        STORE_L TCR0, DMAC_LONGS
        STORE_L VCRDMA0, VECTOR_DMAC
        STORE_L CHCR0, 0x5805           ! both addresses up, longs, end interrupt, enabled
        STORE_L DMAOR, 1
        WAIT_FOR DMAC_END_COUNT, 1
        EXPECT_T
        LOAD    r4, DMAC_SOURCE
        LOAD    r5, DMAC_TARGET
        mov     #(DMAC_LONGS * 4), r6
        CALL    compare_bytes
        EXPECT  r0, (DMAC_LONGS * 4)
        RESULT_VALUE ITEM_DMAC, 0, r0
        STORE_L CHCR0, 0
        STORE_L DMAOR, 0
        END_ITEM ITEM_DMAC
        lds.l   @r15+, pr
        rts
        nop

! backup-ram: a byte of the internal backup RAM is written, read back and put back.
check_backup_ram:
        BEGIN_ITEM
        FETCH_B r10, BACKUP_RAM_BYTE
        RESULT_VALUE ITEM_BACKUP_RAM, 0, r10
        mov     r10, r0
        xor     #0x5A, r0
        mov     r0, r11
        LOAD    r1, BACKUP_RAM_BYTE
        mov.b   r0, @r1
        FETCH_B r2, BACKUP_RAM_BYTE
        RESULT_VALUE ITEM_BACKUP_RAM, 1, r2
        EXPECT_EQ_REG r2, r11
        LOAD    r1, BACKUP_RAM_BYTE
        mov.b   r10, @r1
        FETCH_B r2, BACKUP_RAM_BYTE
        EXPECT_EQ_REG r2, r10
        END_ITEM ITEM_BACKUP_RAM
        rts
        nop

! sound: the 68000 program copied to the start of sound RAM runs after SNDON: it keys its
! voice on (KYONEX is cleared in slot 0's control word again), marks itself ready and takes
! timer A interrupts. It keeps running, so the tone plays on to the end of the run.
check_sound:
        sts.l   pr, @-r15
        BEGIN_ITEM
        LOAD    r1, sound_program
        LOAD    r2, SOUND_RAM
        LOAD    r3, ((sound_program_end - sound_program) / 4)
1:      mov.l   @r1+, r0
        mov.l   r0, @r2
        dt      r3
        bf/s    1b
        add     #4, r2
        SMPC_SET COMREG, 0x06           ! SNDON
        WAIT_FOR SOUND_READY, SOUND_READY_MARK
        EXPECT_T
        WAIT_FOR SOUND_TIMER_COUNT, 2
        EXPECT_T
        LOAD    r1, SOUND_SLOT0
        mov.w   @r1, r2
        extu.w  r2, r2
        EXPECT  r2, 0x0820              ! KYONB and the normal loop
        FETCH_L r2, SOUND_TIMER_COUNT
        RESULT_VALUE ITEM_SOUND, 0, r2
        FETCH_L r2, SOUND_LOOP_COUNT
        RESULT_VALUE ITEM_SOUND, 1, r2
        END_ITEM ITEM_SOUND
        lds.l   @r15+, pr
        rts
        nop

! ---------------------------------------------------------------------------------------
! The picture: NBG0, a cell screen of 16-colour 8 x 8 characters (a checker of a solid and a
! hollow character) brightened by a colour offset, above NBG1, a 256-colour 512 x 256
! bitmap of diagonal bands shown only inside window 0; the back screen behind both.
draw_picture:
        sts.l   pr, @-r15
        LOAD    r4, picture_words
        CALL    write_words
! Characters 1 (solid colour 1) and 2 (a ring of colour 2) at VRAM 0x20.
        LOAD    r4, (VDP2_VRAM + 0x20)
        mov     #8, r5
        LOAD    r6, 0x11111111
        CALL    fill_longs
        LOAD    r4, picture_ring
        CALL    write_words
! NBG0's names at 0x10000: character 1 where x + y is even, else 2.
        LOAD    r4, (VDP2_VRAM + 0x10000)
        mov     #0, r5
        LOAD    r7, 4096
1:      mov     r5, r0
        mov     r5, r1
        shlr2   r1
        shlr2   r1
        shlr2   r1
        xor     r1, r0
        and     #1, r0
        add     #1, r0
        mov.w   r0, @r4
        add     #2, r4
        add     #1, r5
        cmp/hs  r7, r5
        bf      1b
! NBG1's bitmap at 0x20000: dot (x, y) is colour 1 + ((x + y) / 16 mod 16).
        LOAD    r4, (VDP2_VRAM + 0x20000)
        LOAD    r7, 512
        LOAD    r8, 224
        mov     #0, r5                  ! y
2:      mov     #0, r6                  ! x
3:      mov     r6, r0
        add     r5, r0
        shlr2   r0
        shlr2   r0
        and     #15, r0
        add     #1, r0
        mov.b   r0, @r4
        add     #1, r4
        add     #1, r6
        cmp/hs  r7, r6
        bf      3b
        add     #1, r5
        cmp/hs  r8, r5
        bf      2b
! The sprites: a green polygon in sprite list 1 at priority 1, drawn after NBG1 and before
! NBG0, so it shows through the hollow characters, and a Gouraud-shaded one in list 0 at
! priority 3, above both screens. The table is plotted at once; a manual frame change shows
! it.
        LOAD    r4, sprite_words
        CALL    write_words
! The display goes on last.
        STORE_W (VDP2_REGISTERS + 0x000), 0x8000
        lds.l   @r15+, pr
        rts
        nop

! write_words: r4 = (address, value) longs, each value stored as a word; address 0 ends.
! Uses r0, r1.
write_words:
1:      mov.l   @r4+, r1
        tst     r1, r1
        bt      2f
        mov.l   @r4+, r0
        bra     1b
        mov.w   r0, @r1
2:      rts
        nop

! fill_longs: r5 longs of r6 from r4 on.
fill_longs:
1:      mov.l   r6, @r4
        dt      r5
        bf/s    1b
        add     #4, r4
        rts
        nop

        .macro VDP2_REG offset, value
        .long   VDP2_REGISTERS + \offset, \value
        .endm
        .align  2
picture_words:
        VDP2_REG 0x020, 0x0003          ! BGON: NBG0, NBG1, transparency on
        VDP2_REG 0x028, 0x1200          ! CHCTLA: NBG0 16-colour cells; NBG1 256-colour bitmap
        VDP2_REG 0x030, 0x8000          ! PNCN0: one-word names
        VDP2_REG 0x03A, 0x0000          ! PLSZ: one page
        VDP2_REG 0x03C, 0x0010          ! MPOFN: NBG1's bitmap at 0x20000
        VDP2_REG 0x040, 0x0808          ! MPABN0, MPCDN0: names at 0x10000
        VDP2_REG 0x042, 0x0808
        VDP2_REG 0x078, 0x0001          ! zoom 1 for both screens
        VDP2_REG 0x07C, 0x0001
        VDP2_REG 0x088, 0x0001
        VDP2_REG 0x08C, 0x0001
        VDP2_REG 0x0AC, 0x0003          ! BKTAU, BKTAL: the back colour at VRAM 0x7FFFE
        VDP2_REG 0x0AE, 0xFFFF
        VDP2_REG 0x0C0, 0x0028          ! W0: X 40-600, Y 16-200
        VDP2_REG 0x0C2, 0x0010
        VDP2_REG 0x0C4, 0x0258
        VDP2_REG 0x0C6, 0x00C8
        VDP2_REG 0x0D0, 0x0300          ! WCTLA: NBG1 inside W0
        VDP2_REG 0x0E4, 0x0010          ! CRAOFA: NBG1's colours from entry 256
        VDP2_REG 0x0F8, 0x0102          ! PRINA: NBG0 2, NBG1 1
        VDP2_REG 0x110, 0x0001          ! CLOFEN: NBG0 takes offset A
        VDP2_REG 0x114, 0x0040          ! COAR: red + 64
        .long   VDP2_VRAM + 0x7FFFE, 0x2945
        .long   VDP2_CRAM + 0x002, 0x7C00
        .long   VDP2_CRAM + 0x004, 0x03FF
        .irp    k, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15
        .long   VDP2_CRAM + 0x202 + 2 * \k, (2 * \k) << 5 | (31 - 2 * \k)
        .endr
        .long   0
! A polygon command of the VDP1's table at `entry`.
        .macro POLYGON entry, pmod, colr, xa, ya, xb, yb, xc, yc, xd, yd, grda=0
        .long   VDP1_VRAM + \entry + 0x00, 0x0004
        .long   VDP1_VRAM + \entry + 0x04, \pmod
        .long   VDP1_VRAM + \entry + 0x06, \colr
        .long   VDP1_VRAM + \entry + 0x0C, \xa
        .long   VDP1_VRAM + \entry + 0x0E, \ya
        .long   VDP1_VRAM + \entry + 0x10, \xb
        .long   VDP1_VRAM + \entry + 0x12, \yb
        .long   VDP1_VRAM + \entry + 0x14, \xc
        .long   VDP1_VRAM + \entry + 0x16, \yc
        .long   VDP1_VRAM + \entry + 0x18, \xd
        .long   VDP1_VRAM + \entry + 0x1A, \yd
        .long   VDP1_VRAM + \entry + 0x1C, \grda
        .endm
sprite_words:
        VDP2_REG 0x0F0, 0x0103          ! PRISA: sprite list 0 at 3, list 1 at 1
        .long   VDP2_CRAM + 0x006, 0x03E0       ! colour 3: green
! Palette colour 3 with the priority bits of list 1 (sprite type 0).
        POLYGON 0x00, 0x0000, 0x4003, 96, 48, 223, 48, 223, 175, 96, 175
! Grey 128 shaded by the words at 0x1000: A red up, B green up, C blue up, D unchanged.
        POLYGON 0x20, 0x0004, 0xC210, 200, 20, 300, 20, 300, 100, 200, 100, 0x1000 / 8
        .long   VDP1_VRAM + 0x40, 0x8000        ! the end of the table
        .long   VDP1_VRAM + 0x1000, 0x021F
        .long   VDP1_VRAM + 0x1002, 0x43E0
        .long   VDP1_VRAM + 0x1004, 0x7E10
        .long   VDP1_VRAM + 0x1006, 0x4210
        .long   VDP1_REGISTERS + 0x04, 1        ! PTMR: plot now
        .long   VDP1_REGISTERS + 0x02, 3        ! FBCR: change frames at the frame's end
        .long   0
picture_ring:
        .long   VDP2_VRAM + 0x40, 0x2222, VDP2_VRAM + 0x42, 0x2222
        .irp    row, 1,2,3,4,5,6
        .long   VDP2_VRAM + 0x40 + 4 * \row, 0x2000, VDP2_VRAM + 0x42 + 4 * \row, 0x0002
        .endr
        .long   VDP2_VRAM + 0x5C, 0x2222, VDP2_VRAM + 0x5E, 0x2222
        .long   0

! ---------------------------------------------------------------------------------------
! Interrupt handlers.
        COUNTING_HANDLER trap_handler, TRAP_COUNT
        COUNTING_HANDLER vblank_in_handler, VBLANK_IN_COUNT
        COUNTING_HANDLER vblank_out_handler, VBLANK_OUT_COUNT
        COUNTING_HANDLER timer0_handler, TIMER0_COUNT
        COUNTING_HANDLER timer1_handler, TIMER1_COUNT
        COUNTING_HANDLER dsp_end_handler, DSP_END_COUNT
        COUNTING_HANDLER smpc_handler, SMPC_COUNT
        COUNTING_HANDLER scu_dma_handler, SCU_DMA_COUNT
        COUNTING_HANDLER dmac_handler, DMAC_END_COUNT
        COUNTING_HANDLER divu_handler, DIVU_OVERFLOW_COUNT
        COUNTING_HANDLER master_capture_handler, MASTER_CAPTURE_COUNT, CLEAR_TIMER_FLAGS
        COUNTING_HANDLER unexpected_handler, UNEXPECTED_COUNT
        COUNTING_HANDLER slave_capture_handler, SLAVE_CAPTURE_COUNT, CLEAR_TIMER_FLAGS
        COUNTING_HANDLER slave_unexpected_handler, SLAVE_UNEXPECTED_COUNT

        .align  2
master_vector_list:
        VECTOR  VECTOR_TRAP, trap_handler
        VECTOR  VECTOR_VBLANK_IN, vblank_in_handler
        VECTOR  VECTOR_VBLANK_OUT, vblank_out_handler
        VECTOR  VECTOR_TIMER0, timer0_handler
        VECTOR  VECTOR_TIMER1, timer1_handler
        VECTOR  VECTOR_DSP_END, dsp_end_handler
        VECTOR  VECTOR_SMPC, smpc_handler
        VECTOR  VECTOR_SCU_DMA0, scu_dma_handler
        VECTOR  VECTOR_MASTER_CAPTURE, master_capture_handler
        VECTOR  VECTOR_DMAC, dmac_handler
        VECTOR  VECTOR_DIVU, divu_handler
        VECTOR  VECTOR_SLAVE_ENTRY, slave_entry
        .long   -1
slave_vector_list:
        VECTOR  VECTOR_SLAVE_CAPTURE, slave_capture_handler
        .long   -1

! The sound program, assembled for the 68000 at address 0.
        .align  2
sound_program:
        .incbin "sound_program.bin"
        .align  2
sound_program_end:
