// The SH-2 recompiler's code templates and glue pieces: x86-64 code that the block translator
// copies into block-cache slots and patches with an instruction's operand fields. Nothing here
// runs in place, so the pieces live in a data section; the table of header addresses at the
// end is what the template table is built from (template_table.cpp). The routines that the
// pieces share, called rather than copied (ChainStepOrDeadline), run in place in the text
// section.
//
// Each piece is a 7-byte header followed at once by its code:
//   offset 0  code length, 16 bits little-endian
//   offset 2  place 1: the byte that receives bits 4-7 of the instruction word times 4 (Rm)
//   offset 3  place 2: the byte that receives bits 8-11 times 4 (Rn)
//   offset 4  place 3: the byte that receives bits 0-3 (4-bit displacement)
//   offset 5  place 4: the byte that receives bits 0-7 (8-bit displacement or immediate)
//   offset 6  place 5: the 16-bit little-endian word that receives bits 0-11
// A place of 0 means the piece has no such operand. The macros below compute lengths and
// places from labels; every placeholder holds a sentinel that the table builder checks at
// start-up, so a place that does not sit on its operand is found before anything runs.
//
// While a block runs:
//   rbx  the register file, each field at its offset (Rn at n * 4, the rest as _FIELD below)
//   r15  scratch that survives calls; rax, rcx, rdx, rsi, rdi, r8-r11 scratch; rbp, r13, r14
//        unused
//   r12  T (0 or 1), in the pieces' `_t` twins only (see WITH_T); SR's own bit 0 is then
//        written from it only where something reads SR whole and where a block returns
//   [rsp] the pending branch: the target in the low 32 bits of an 8-byte slot, the high 32
//         bits 1 while a branch is pending and 0 otherwise, so a branch to address 0 is taken;
//         written by the templates that end a block before its exit reads it, so a block
//         entered from another's exit finds whatever that one left there
// The prologue's two pushes and the pending word leave rsp 16-byte aligned (it was 8 past a
// multiple of 16 on entry; the twins push r12 and a spare word as well), and no template
// moves rsp, so every call is made on an aligned stack. Run-time entry points are called
// through rax loaded with their absolute address (arguments in edi, esi and rdx, the last of
// them the register file that rbx holds, through which they reach the CPU; result in eax);
// they preserve rbx, rbp and r12-r15. Generated code reaches its CPU's work RAM high through
// the register file's pointer, and the work RAM high lookup of its recompiler and that
// lookup's store map through immediates the translator patches in (HIGH_RAM_LOOKUP,
// HIGH_RAM_STORE_MAP). Jumps stay inside their piece.

        .intel_syntax noprefix
        .section .data.rel.ro.sh2_templates, "aw"

// Sentinels of the placeholders (register displacements must stay below 0x80 to be disp8).
RM = 0x74
RN = 0x78
D4 = 0x7B
D8 = 0x7A
D12 = 0x0A5C

// Offsets in the register file (sh2/sh2_register_offsets.h, checked against the C++ layout;
// R15 spelled so as not to name the host register).
#include "sh2/sh2_register_offsets.h"
R15_FIELD = SH2_R15_FIELD
SR_FIELD = SH2_SR_FIELD
GBR_FIELD = SH2_GBR_FIELD
VBR_FIELD = SH2_VBR_FIELD
MACH_FIELD = SH2_MACH_FIELD
MACL_FIELD = SH2_MACL_FIELD
PR_FIELD = SH2_PR_FIELD
PC_FIELD = SH2_PC_FIELD
CYCLES_FIELD = SH2_CYCLES_FIELD
PENDING_FIELD = SH2_PENDING_FIELD
WORK_RAM_HIGH_FIELD = SH2_WORK_RAM_HIGH_FIELD
// The chain's share (Sh2ChainShare).
DEADLINE_FIELD = SH2_DEADLINE_FIELD
BLOCK_START_FIELD = SH2_BLOCK_START_FIELD
TIMER_NEXT_FIELD = SH2_TIMER_NEXT_FIELD
EVENT_DEADLINE_FIELD = SH2_EVENT_DEADLINE_FIELD
EVENTS_IN_CHAIN_FIELD = SH2_EVENTS_IN_CHAIN_FIELD
TIMER_CYCLES_FIELD = SH2_TIMER_CYCLES_FIELD
TIMER_GRANTED_STEPS_FIELD = SH2_TIMER_GRANTED_STEPS_FIELD
TIMER_STEPS_MADE_FIELD = SH2_TIMER_STEPS_MADE_FIELD
TIMER_DIVIDER_FIELD = SH2_TIMER_DIVIDER_FIELD

// The placeholder of the 64-bit immediate that the translator replaces with the address of
// its recompiler's work RAM high lookup (a `movabs` to a register); a block is only ever run
// by the recompiler whose cache holds it.
HIGH_RAM_LOOKUP = 0x7D7D7D7D7D7D7D7D
// The same for the address of its store map (block_cache.h), one byte per byte of work RAM
// high, not 0 where a block may start.
HIGH_RAM_STORE_MAP = 0x7E7E7E7E7E7E7E7E

// RegionKind::WorkRamHigh (bus/region_kind.h), the kind of work RAM high's pages.
REGION_WORK_RAM_HIGH = 17

BYTES_Byte = 1
BYTES_Word = 2
BYTES_Long = 4

// Place `place` of piece `name` is the byte `back` bytes before the current position; a
// place the piece never marks is 0.
.macro MARK_PLACE name, place, back
        .equiv .Lplace\place\()_\name, . - \back
.endm
.macro DEFAULT_PLACE name, place
    .ifndef .Lplace\place\()_\name
        .equiv .Lplace\place\()_\name, .Lcode_\name
    .endif
.endm

// PIECE name ... END_PIECE: one header and its code. Inside, AT_RM, AT_RN, AT_D4 and AT_D8
// mark the last byte of the instruction just written as that place, AT_D12 its last two
// bytes, AT_RN_BEFORE_IMM8 the byte before its last (the displacement of an instruction
// that ends in an 8-bit immediate) and AT_D8_IN_IMM32 the low byte of the 32-bit immediate it
// ends in; a place marked twice is an assembly error.
.macro PIECE name
    .macro AT_RM; MARK_PLACE \name, 1, 1; .endm
    .macro AT_RN; MARK_PLACE \name, 2, 1; .endm
    .macro AT_RN_BEFORE_IMM8; MARK_PLACE \name, 2, 2; .endm
    .macro AT_D4; MARK_PLACE \name, 3, 1; .endm
    .macro AT_D8; MARK_PLACE \name, 4, 1; .endm
    .macro AT_D8_IN_IMM32; MARK_PLACE \name, 4, 4; .endm
    .macro AT_D12; MARK_PLACE \name, 5, 2; .endm
    .macro END_PIECE
.Lend_\name:
        DEFAULT_PLACE \name, 1; DEFAULT_PLACE \name, 2; DEFAULT_PLACE \name, 3
        DEFAULT_PLACE \name, 4; DEFAULT_PLACE \name, 5
        .purgem AT_RM; .purgem AT_RN; .purgem AT_RN_BEFORE_IMM8; .purgem AT_D4; .purgem AT_D8
        .purgem AT_D8_IN_IMM32; .purgem AT_D12
        .purgem END_PIECE
    .endm
.Lheader_\name:
        .short .Lend_\name - .Lcode_\name
        .byte .Lplace1_\name - .Lcode_\name, .Lplace2_\name - .Lcode_\name
        .byte .Lplace3_\name - .Lcode_\name, .Lplace4_\name - .Lcode_\name
        .byte .Lplace5_\name - .Lcode_\name
.Lcode_\name:
.endm

.macro CALL_ENTRY entry
        movabs rax, offset \entry
        call rax
.endm
// The same for an entry point whose last argument, in `reg`, is the register file.
.macro CALL_ENTRY_WITH_CPU entry, reg
        mov \reg, rbx
        CALL_ENTRY \entry
.endm

// Marks a branch to the target in `reg` (a 32-bit register) as pending.
.macro SET_PENDING reg
        mov dword ptr [rsp], \reg
        mov dword ptr [rsp + 4], 1
.endm

// Pieces come in two forms where T is concerned: as they stand, T is bit 0 of SR in the
// register file; their `_t` twins, assembled with TREG = 1, keep T in r12 instead, from the
// prologue on through every block chained on, and write it back to SR where the rest of
// SR goes out (STC, a pushed SR, an interrupt taken, the debugger) and when the block
// returns. The twins of the stores also store into work RAM high in place (STORE). The
// block cache uses one form or the other for all of its blocks.
TREG = 0

// Assembles the piece that `form` makes under `name`, then its twin under `name`_t.
.macro WITH_T form, name, args:vararg
        TREG = 0
    .ifb \args
        \form \name
    .else
        \form \name, \args
    .endif
        TREG = 1
    .ifb \args
        \form \name\()_t
    .else
        \form \name\()_t, \args
    .endif
        TREG = 0
.endm
// The same for a form of the sized pieces, whose twins it names with the suffix _t.
.macro SIZED_WITH_T form, size
        TREG = 0
        \form \size
        TREG = 1
        \form \size, _t
        TREG = 0
.endm

// SR's bit 0 = `bit` (0 or 1 in a register), with one load and one store of SR (a dword, so
// later reads of SR are forwarded from the store): `through` is the part of r11 as wide as
// `bit`.
.macro SET_SR_T bit, through
        mov r11d, [rbx + SR_FIELD]
        and r11d, -2
        or \through, \bit
        mov [rbx + SR_FIELD], r11d
.endm

// In the twins: SR's bit 0 = T; clobbers r11d. And T = SR's bit 0.
.macro STORE_T
    .if TREG
        SET_SR_T r12d, r11d
    .endif
.endm
.macro LOAD_T
    .if TREG
        mov r12d, [rbx + SR_FIELD]
        and r12d, 1
    .endif
.endm

// Drops the pending word, restores the host registers and returns from the block (the
// twins write T back first, with two read-modify-writes: nothing reads SR before the return).
.macro LEAVE_BLOCK
    .if TREG
        and dword ptr [rbx + SR_FIELD], -2
        or dword ptr [rbx + SR_FIELD], r12d
        add rsp, 16
        pop r12
    .else
        add rsp, 8
    .endif
        pop r15
        pop rbx
        ret
.endm

// T = the host condition cc of the flags just set; clobbers dl and r11d.
.macro T_FROM cc
    .if TREG
        set\cc r12b
    .else
        set\cc dl
        SET_SR_T dl, r11b
    .endif
.endm

// CF = T.
.macro T_TO_CARRY
    .if TREG
        bt r12d, 0
    .else
        bt dword ptr [rbx + SR_FIELD], 0
    .endif
.endm

// ZF = !T.
.macro T_TEST
    .if TREG
        test r12d, r12d
    .else
        test dword ptr [rbx + SR_FIELD], 1
    .endif
.endm

// eax = the zero-extended Byte, Word or Long at the address in edi. Work RAM high
// (0x06000000-0x060FFFFF) is read straight from its buffer, big-endian, unless the access
// would pass its end; everything else goes to the memory routine. Clobbers the call-scratch
// registers.
.macro READ size
        lea ecx, [rdi - 0x06000000]
        cmp ecx, 0x100000 - BYTES_\size
        jbe .Lfast\@
        CALL_ENTRY_WITH_CPU Sh2Read\size, rsi
        jmp .Ldone\@
.Lfast\@:
        mov rax, qword ptr [rbx + WORK_RAM_HIGH_FIELD]
    .ifc \size, Long
        mov eax, [rax + rcx]
        bswap eax
    .endif
    .ifc \size, Word
        movzx eax, word ptr [rax + rcx]
        rol ax, 8
    .endif
    .ifc \size, Byte
        movzx eax, byte ptr [rax + rcx]
    .endif
.Ldone\@:
.endm

// READ, then byte and word loads are sign-extended.
.macro LOAD size
        READ \size
    .ifc \size, Word
        movsx eax, ax
    .endif
    .ifc \size, Byte
        movsx eax, al
    .endif
.endm

// The store of esi at the address in edi, through the memory routine, which clears the block
// lookups of the bytes written. The twins make a store into work RAM high in place, as that
// routine makes it: a page of that kind, the access wholly inside the first 1 MB - 4 of it,
// no mark of its bytes in the recompiler's store map (so no lookup entry of them is set and
// CodeLookup::NamesBlockAt is false; where one is marked, the routine makes that exact test),
// the bytes big-endian into the buffer. Clobbers the call-scratch registers.
.macro STORE size
    .if TREG
        mov eax, edi
        shr eax, 16
        movabs rcx, offset gRegionKinds
        cmp dword ptr [rcx + rax * 4], REGION_WORK_RAM_HIGH
        jne .Lslow\@
        mov ecx, edi
        and ecx, 0xFFFFFF
        cmp ecx, 0x100000 - 4
        ja .Lslow\@
        // Bytes that start a compiled block go through the routine, whose clearing of
        // their entries also undoes the links into those blocks; others have no entry.
        movabs rax, HIGH_RAM_STORE_MAP
      .ifc \size, Byte
        cmp byte ptr [rax + rcx], 0
      .endif
      .ifc \size, Word
        cmp word ptr [rax + rcx], 0
      .endif
      .ifc \size, Long
        cmp dword ptr [rax + rcx], 0
      .endif
        jnz .Lslow\@
        mov rax, qword ptr [rbx + WORK_RAM_HIGH_FIELD]
      .ifc \size, Long
        bswap esi
        mov [rax + rcx], esi
      .endif
      .ifc \size, Word
        rol si, 8
        mov [rax + rcx], si
      .endif
      .ifc \size, Byte
        mov [rax + rcx], sil
      .endif
        jmp .Ldone\@
.Lslow\@:
    .endif
        CALL_ENTRY_WITH_CPU Sh2Write\size, rdx
.Ldone\@:
.endm

// ecx = the 8-bit field, zero- or sign-extended (zero-extended, it is the low byte of a
// 32-bit immediate whose other bytes are 0).
.macro FIELD8 extend
    .ifc \extend, movzx
        mov ecx, D8
        AT_D8_IN_IMM32
    .else
        mov cl, D8
        AT_D8
        \extend ecx, cl
    .endif
.endm
// ecx = the 4-bit displacement field.
.macro FIELD4
        mov cl, D4
        AT_D4
        movzx ecx, cl
.endm

// ---------------------------------------------------------------------------------------
// Glue pieces

// Saves the callee-saved registers the block uses, makes room for the pending word (0 as
// pushed; the twins leave it as found, since it is written before it is read), and takes
// the Sh2Registers* argument as the base.
.macro PIECE_BlockPrologue name
PIECE \name
        push rbx
        push r15
    .if TREG
        push r12
        sub rsp, 16
    .else
        push 0
    .endif
        mov rbx, rdi
        LOAD_T
END_PIECE
.endm
WITH_T PIECE_BlockPrologue, BlockPrologue

// Right after the prologue, where every way into the block comes in (the exits' linked and
// looked-up ways skip only the prologue), in the blocks of a recompiler whose frame loop
// grants the timer's steps to its chains (Sh2Recompiler::countsTimerSteps): the timer's step
// at the end of the block that went on into this one. Its count is the one this block starts
// at: at or past timerNext, one more step is made and the next lies the divider on. Without
// a branch, since at the dividers programs select a step comes every few short blocks, in no
// pattern a predictor could follow. Where no chain counts (timerNext kSh2NoTimerStep), and
// from the frame loop (whose count is never past timerNext), it makes none. Clobbers ecx
// and edx.
.macro PIECE_TimerStepAtEntry name, countInEax=0
PIECE \name
        mov ecx, dword ptr [rbx + TIMER_NEXT_FIELD]
        mov edx, dword ptr [rbx + TIMER_DIVIDER_FIELD]
    .if \countInEax
        add edx, eax
        cmp eax, ecx
    .else
        add edx, dword ptr [rbx + CYCLES_FIELD]
        cmp dword ptr [rbx + CYCLES_FIELD], ecx
    .endif
        // At or past the step (carry clear): the next one the divider past the count, and one
        // more step made (timerStepsMade - -1 - carry). Only timerNext waits on the timerNext
        // of the block before, through one compare and one move.
        cmovae ecx, edx
        mov dword ptr [rbx + TIMER_NEXT_FIELD], ecx
        sbb dword ptr [rbx + TIMER_STEPS_MADE_FIELD], -1
END_PIECE
.endm
WITH_T PIECE_TimerStepAtEntry, TimerStepAtEntry
// The same step with the count in eax: where a kept run of blocks goes on from one block into
// its copy of the next, whose entry the register file's count, the run's end, is not.
WITH_T PIECE_TimerStepAtEntry, TimerStepAtCount, 1

// The interrupt test: the pending field (level * 16) against SR's low byte, unsigned, so a
// level above the mask is taken, and the NMI (level 31, 0x1F0) at any mask. T and S, below
// the mask, never decide it, so the twins need not write T back for it. Nothing pending, the
// usual case, is the first and shortest way through.
.macro PENDING_ABOVE_MASK none
        cmp dword ptr [rbx + PENDING_FIELD], 0
        je \none
        movzx eax, byte ptr [rbx + SR_FIELD]
        cmp dword ptr [rbx + PENDING_FIELD], eax
        jbe \none
.endm
.macro INTERRUPT_TEST entry
        PENDING_ABOVE_MASK .Lnone\@
        STORE_T
        CALL_ENTRY_WITH_CPU \entry, rdi
        test eax, eax
        jz .Lnone\@
        LEAVE_BLOCK
.Lnone\@:
.endm

.macro PIECE_FirstInstructionGlue name
PIECE \name
        add dword ptr [rbx + CYCLES_FIELD], 1
        INTERRUPT_TEST Sh2TakePendingInterrupt
        add dword ptr [rbx + PC_FIELD], 2
END_PIECE
.endm
WITH_T PIECE_FirstInstructionGlue, FirstInstructionGlue

PIECE InstructionGlue
        add dword ptr [rbx + PC_FIELD], 2
        add dword ptr [rbx + CYCLES_FIELD], 1
END_PIECE

// The take of a waiting interrupt with the instruction counted: leaves the block with PC at
// the handler, or, where nothing was taken, counts the instruction back out.
.macro TAKE_OR_UNCOUNT
        CALL_ENTRY_WITH_CPU Sh2TakePendingInterrupt, rdi
        test eax, eax
        jz .Lnothing\@
        LEAVE_BLOCK
.Lnothing\@:
        sub dword ptr [rbx + CYCLES_FIELD], 1
.endm

// The interrupt test of FirstInstructionGlue where the translator keeps PC and the count:
// only a take counts the instruction (and leaves with PC at the handler); otherwise PC and
// the count stay as they were, for the translator to move on.
.macro PIECE_InterruptTestGlue name
PIECE \name
        PENDING_ABOVE_MASK 1f
        add dword ptr [rbx + CYCLES_FIELD], 1
        STORE_T
        TAKE_OR_UNCOUNT
1:
END_PIECE
.endm
WITH_T PIECE_InterruptTestGlue, InterruptTestGlue

// InterruptTestGlue for a block whose register file may not hold PC yet: a take first sets PC
// = the 32-bit immediate at kSh2InterruptPcPlace, the address of the instruction it follows.
// The twins write T back with two read-modify-writes, so that the piece fits the room of
// FirstInstructionGlue, in whose place it stands.
.macro PIECE_InterruptTestAtGlue name
PIECE \name
        PENDING_ABOVE_MASK 1f
        mov dword ptr [rbx + PC_FIELD], 0x7C7C7C7C
        add dword ptr [rbx + CYCLES_FIELD], 1
    .if TREG
        and dword ptr [rbx + SR_FIELD], -2
        or dword ptr [rbx + SR_FIELD], r12d
    .endif
        TAKE_OR_UNCOUNT
1:
END_PIECE
.endm
WITH_T PIECE_InterruptTestAtGlue, InterruptTestAtGlue

// The interrupt test of a block that has no plain instruction, at its end, with PC where
// the block goes on and the count made: a take returns to PC itself (the SH-2 would take it
// before that instruction), so PC is moved back for TakePendingInterrupt, which returns past
// it; the block then leaves with PC at the handler.
// With `reloadsEdi`, edi = PC again after a call that took nothing.
.macro END_INTERRUPT_TEST reloadsEdi=0
        PENDING_ABOVE_MASK .Lnone\@
        STORE_T
        sub dword ptr [rbx + PC_FIELD], 2
        CALL_ENTRY_WITH_CPU Sh2TakePendingInterrupt, rdi
        test eax, eax
        jz .Lgoes\@
        LEAVE_BLOCK
.Lgoes\@:
        add dword ptr [rbx + PC_FIELD], 2
    .if \reloadsEdi
        mov edi, dword ptr [rbx + PC_FIELD]
    .endif
.Lnone\@:
.endm
.macro PIECE_EndInterruptTest name
PIECE \name
        END_INTERRUPT_TEST
END_PIECE
.endm
WITH_T PIECE_EndInterruptTest, EndInterruptTest

// With a branch pending, PC = its target, through `reg`; else on at `none`.
.macro PENDING_PC none, reg=eax
        cmp dword ptr [rsp + 4], 0
        je \none
        mov \reg, dword ptr [rsp]
        mov dword ptr [rbx + PC_FIELD], \reg
.endm

// With a branch pending, PC = its target; else PC stays (BranchExit's first half, for the
// blocks whose end tests for interrupts before they go on).
.macro PIECE_PendingBranchPc name
PIECE \name
        PENDING_PC 1f
1:
END_PIECE
.endm
WITH_T PIECE_PendingBranchPc, PendingBranchPc

// A way out that found the count at or past the deadline: at a deadline other than 0,
// ChainStepOrDeadline may move it on past the count, and then the way goes on at `on` with the
// count in eax; else it falls through, where the caller leaves the block (`leave` is that
// place). The count is the register file's.
.macro DEADLINE_REACHED on, leave
        cmp dword ptr [rbx + DEADLINE_FIELD], 0
        je \leave
        CALL_ENTRY ChainStepOrDeadline
        test eax, eax
        jnz \on
.endm

// The run-time side of DEADLINE_REACHED, with rbx the register file; the count in eax when the
// deadline moved on past it (never 0: the count is at or past a deadline other than 0), else
// 0. Only a chain that the frame loop runs (eventDeadline other than 0) goes on. Below the
// loop's next event a reached deadline is where the timer's grant may run out: each step
// lies at least the divider past the one before, so the step after the granted ones left
// comes no sooner than timerNext + that many dividers. The step at this block end, when it is
// due and granted, is left to the way on (TimerStepAtEntry, or a kept loop's own count), and
// the deadline moves on to that bound for the steps left after it, or the event if nearer; a
// step past the grant goes to the CPU's deadlineReached line (Sh2DeadlineReached), and so does
// the event in a chain whose eventsInChain is set. Whatever changes the divider, the counter
// or the compares is a store that ends the chain (deadline 0). Clobbers the registers a call
// may; preserves rbx, rbp and r12-r15.
        .pushsection .text
        .p2align 4
        .type ChainStepOrDeadline, @function
ChainStepOrDeadline:
        mov eax, dword ptr [rbx + CYCLES_FIELD]
        mov edx, dword ptr [rbx + EVENT_DEADLINE_FIELD]
        cmp eax, edx
        jae 2f
        mov ecx, dword ptr [rbx + TIMER_GRANTED_STEPS_FIELD]
        sub ecx, dword ptr [rbx + TIMER_STEPS_MADE_FIELD]
        mov esi, dword ptr [rbx + TIMER_NEXT_FIELD]
        mov edi, dword ptr [rbx + TIMER_DIVIDER_FIELD]
        cmp eax, esi
        jb 1f
        // The step here, from the steps left; the next one the divider on.
        sub ecx, 1
        jb 3f
        lea esi, [rax + rdi]
1:
        // Summed in 64 bits: the steps left times the divider may pass 32 bits.
        imul rcx, rdi
        add rcx, rsi
        cmp rcx, rdx
        cmovb edx, ecx
        mov dword ptr [rbx + DEADLINE_FIELD], edx
        ret
3:
        mov rdi, rbx
        jmp Sh2DeadlineReached
2:
        cmp dword ptr [rbx + EVENTS_IN_CHAIN_FIELD], 0
        jne 3b
        xor eax, eax
        ret
        .size ChainStepOrDeadline, . - ChainStepOrDeadline
        .popsection

// On into the block compiled for the address in edi, past its prologue (the host registers and
// stack are as every block keeps them; the pending word is written before anything reads it),
// or on at `leave` when no lookup holds one. Work RAM high, where most code runs, is looked up
// here (its mirrors below 0x40000000, as the page map has them); the other lookups by call.
// The `compact` form makes the same tests in two bytes less.
.macro ENTER_BLOCK_AT_EDI leave, compact=0
    .if \compact
        // Address - 0x06000000 has none of the mask's bits exactly when the address has
        // 0x06000000 of them.
        lea eax, [rdi - 0x06000000]
        test eax, 0xCFF00000
        jnz .Lother\@
        and edi, 0xFFFFF
        movabs rcx, HIGH_RAM_LOOKUP
        mov rax, [rcx + rdi * 8]
    .else
        mov eax, edi
        and eax, 0xCFF00000
        cmp eax, 0x06000000
        jne .Lother\@
        mov eax, edi
        and eax, 0xFFFFF
        movabs rcx, HIGH_RAM_LOOKUP
        mov rax, [rcx + rax * 8]
    .endif
        test rax, rax
        jz \leave
    .if TREG
        add rax, .Lend_BlockPrologue_t - .Lcode_BlockPrologue_t
    .else
        add rax, .Lend_BlockPrologue - .Lcode_BlockPrologue
    .endif
        // Into the found block from here: one jump less than through the jmp below, and a
        // jump site of its own for the predictor.
        jmp rax
.Lother\@:
        CALL_ENTRY_WITH_CPU Sh2ChainedBlock, rsi
        test rax, rax
        jz \leave
        jmp rax
.endm

// A block's way out with PC set: while cycles is below the deadline and the block at PC is
// compiled, on into it, with the count at which it starts noted; else back to the caller. At a
// deadline other than 0 the CPU's deadlineReached line (Sh2DeadlineReached) may move it on,
// and then the way on is taken.
.macro CHAIN_OR_LEAVE
        mov eax, dword ptr [rbx + CYCLES_FIELD]
        cmp eax, dword ptr [rbx + DEADLINE_FIELD]
        jae .Lreached\@
.Lon\@:
        mov dword ptr [rbx + BLOCK_START_FIELD], eax
        mov edi, dword ptr [rbx + PC_FIELD]
        ENTER_BLOCK_AT_EDI .Lleave\@, 1
.Lreached\@:
        DEADLINE_REACHED .Lon\@, .Lleave\@
.Lleave\@:
        LEAVE_BLOCK
.endm

// The same with PC in edi as well, so that a way out whose PC was just computed does not wait
// for it to come back from the register file; PC is read again only after the deadline's test.
.macro CHAIN_OR_LEAVE_FROM_EDI
        mov eax, dword ptr [rbx + CYCLES_FIELD]
        cmp eax, dword ptr [rbx + DEADLINE_FIELD]
        jae .Lreached\@
.Lon\@:
        mov dword ptr [rbx + BLOCK_START_FIELD], eax
        ENTER_BLOCK_AT_EDI .Lleave\@, 1
.Lreached\@:
        DEADLINE_REACHED .Lagain\@, .Lleave\@
.Lleave\@:
        LEAVE_BLOCK
.Lagain\@:
        mov edi, dword ptr [rbx + PC_FIELD]
        jmp .Lon\@
.endm

.macro PIECE_BranchExit name
PIECE \name
        PENDING_PC 1f, edi
        CHAIN_OR_LEAVE_FROM_EDI
1:
END_PIECE
.endm
WITH_T PIECE_BranchExit, BranchExit

.macro PIECE_BlockEpilogue name
PIECE \name
        CHAIN_OR_LEAVE
END_PIECE
.endm
WITH_T PIECE_BlockEpilogue, BlockEpilogue

// BranchExit where the branch is surely pending (a delayed branch that always branches, its
// slot no branch): PC = the word, then on as CHAIN_OR_LEAVE goes, with nothing after it.
.macro PIECE_PendingExit name
PIECE \name
        mov edi, dword ptr [rsp]
        mov dword ptr [rbx + PC_FIELD], edi
        CHAIN_OR_LEAVE_FROM_EDI
END_PIECE
.endm
WITH_T PIECE_PendingExit, PendingExit

// The same in a block that tests for interrupts at its end: PendingBranchPc, EndInterruptTest
// and BlockEpilogue in one, with PC kept in edi past the test.
.macro PIECE_TestedPendingExit name
PIECE \name
        mov edi, dword ptr [rsp]
        mov dword ptr [rbx + PC_FIELD], edi
        END_INTERRUPT_TEST 1
        CHAIN_OR_LEAVE_FROM_EDI
END_PIECE
.endm
WITH_T PIECE_TestedPendingExit, TestedPendingExit

// The exit to an address known when the block is translated, as CHAIN_OR_LEAVE goes, through
// the lookup entry whose address is the 64-bit immediate at kSh2ChainEntryPlace (the entry that
// the address's lookup gives, so it finds the same block). The jmp whose displacement is at
// kSh2ChainLinkPlace is the link: while it jumps to the next instruction, the way on reads the
// entry and goes through Sh2LinkChain, which points it at the block's code past its prologue,
// so later runs jump there directly without reading the entry. The block cache points links
// back at the next instruction wherever the entry stops naming that block: when a store
// clears it (the lookups' `cleared` hook), when the block's slot is reused and when its
// address is compiled again. The linked way into a block leaves PC as it was: no block reads
// the register file's PC before it sets it (block_translator.cpp), so only the ways that go
// elsewhere (through the entry, the deadline's, out) set PC = the address, the 32-bit
// immediates at kSh2ChainPcPlace and kSh2ChainDeadlinePcPlace.
.macro PIECE_ChainTo name
PIECE \name
        mov eax, dword ptr [rbx + CYCLES_FIELD]
        cmp eax, dword ptr [rbx + DEADLINE_FIELD]
        jae 4f
3:
        mov dword ptr [rbx + BLOCK_START_FIELD], eax
        .byte 0xE9
        .long 0
2:
        mov dword ptr [rbx + PC_FIELD], 0x7C7C7C7C
        movabs rax, qword ptr [0x7C7C7C7C7C7C7C7C]
        test rax, rax
        jz 1f
        lea rdi, [rip + 2b]
        mov rsi, rax
        CALL_ENTRY_WITH_CPU Sh2LinkChain, rdx
        jmp rax
4:
        mov dword ptr [rbx + PC_FIELD], 0x7C7C7C7C
        DEADLINE_REACHED 3b, 1f
1:
        LEAVE_BLOCK
END_PIECE
.endm
WITH_T PIECE_ChainTo, ChainTo

// Two-way exits: each is followed by the ChainTo of the way not taken and then the ChainTo of
// the way taken, and jumps over the first when its condition holds (BF: T clear, BT: T set,
// BF/S and BT/S: their branch pending).
// Over the ChainTo that follows: a short jump with the condition code `cc`.
.macro OVER_CHAIN cc
    .if TREG
        .byte 0x70 + \cc, .Lend_ChainTo_t - .Lcode_ChainTo_t
    .else
        .byte 0x70 + \cc, .Lend_ChainTo - .Lcode_ChainTo
    .endif
.endm
JZ = 4
JNZ = 5
.macro JUMP_IF_T name, cc
PIECE \name
        T_TEST
        OVER_CHAIN \cc
END_PIECE
.endm
WITH_T JUMP_IF_T, JumpIfTClear, JZ
WITH_T JUMP_IF_T, JumpIfTSet, JNZ
.macro JUMP_IF_PENDING name
PIECE \name
        cmp dword ptr [rsp + 4], 0
        OVER_CHAIN JNZ
END_PIECE
.endm
WITH_T JUMP_IF_PENDING, JumpIfPending

// In place of BF/S and BT/S where both ways are direct exits: the branch is pending exactly
// when T (as it stands before the slot, which may change it) is set, or clear; the target
// word is not needed, since JumpIfPending's exits hold both addresses.
.macro PENDING_IF_T name, isSet
PIECE \name
    .if TREG && \isSet
        mov dword ptr [rsp + 4], r12d
    .else
      .if TREG
        mov eax, r12d
      .else
        mov eax, dword ptr [rbx + SR_FIELD]
        and eax, 1
      .endif
      .if !\isSet
        xor eax, 1
      .endif
        mov dword ptr [rsp + 4], eax
    .endif
END_PIECE
.endm
WITH_T PENDING_IF_T, PendingIfTSet, 1
WITH_T PENDING_IF_T, PendingIfTClear, 0

// The translator keeps PC and the cycle count in the register file only where something
// looks at them (see block_translator.cpp): these two set them, each from the 32-bit
// immediate in its last four bytes.
PIECE SetPc
        mov dword ptr [rbx + PC_FIELD], 0x7C7C7C7C
END_PIECE

PIECE AddCycles
        add dword ptr [rbx + CYCLES_FIELD], 0x7C7C7C7C
END_PIECE

// PR = the immediate in its last four bytes: BSR's return address, where its exit is direct.
PIECE SetPr
        mov dword ptr [rbx + PR_FIELD], 0x7C7C7C7C
END_PIECE

// No branch pending: before a TRAPA outside a delay slot, whose exit reads the pending word
// that nothing else in its block wrote (every branch template writes it).
PIECE ClearPending
        mov qword ptr [rsp], 0
END_PIECE

// A loop kept in host registers (loop_translator.cpp) that found the count at or past the
// deadline at its end, with every register written back: the same test as a way out, leaving
// the block, or falling through past the piece when the deadline moved on.
.macro PIECE_LoopDeadline name
PIECE \name
        DEADLINE_REACHED 1f, 2f
2:
        LEAVE_BLOCK
1:
END_PIECE
.endm
WITH_T PIECE_LoopDeadline, LoopDeadline

// The debugger may read and set SR, so the twins hand T over around its hook.
.macro PIECE_DebugInstructionGlue name
PIECE \name
        add dword ptr [rbx + CYCLES_FIELD], 1
        STORE_T
        CALL_ENTRY_WITH_CPU DebugHookAndTakeInterrupt, rdi
        test eax, eax
        jz 1f
        LEAVE_BLOCK
1:
        LOAD_T
        add dword ptr [rbx + PC_FIELD], 2
END_PIECE
.endm
WITH_T PIECE_DebugInstructionGlue, DebugInstructionGlue

.macro PIECE_DebugBranchGlue name
PIECE \name
        STORE_T
        CALL_ENTRY_WITH_CPU DebugHook, rdi
        LOAD_T
        add dword ptr [rbx + PC_FIELD], 2
        add dword ptr [rbx + CYCLES_FIELD], 1
END_PIECE
.endm
WITH_T PIECE_DebugBranchGlue, DebugBranchGlue

// ---------------------------------------------------------------------------------------
// Instructions without operands

.macro PIECE_clrt name
PIECE \name
    .if TREG
        xor r12d, r12d
    .else
        and dword ptr [rbx + SR_FIELD], -2
    .endif
END_PIECE
.endm
WITH_T PIECE_clrt, clrt

PIECE clrmac
        mov qword ptr [rbx + MACH_FIELD], 0
END_PIECE

.macro PIECE_div0u name
PIECE \name
    .if TREG
        xor r12d, r12d
    .endif
        and dword ptr [rbx + SR_FIELD], ~0x301
END_PIECE
.endm
WITH_T PIECE_div0u, div0u

PIECE nop
END_PIECE

// The new PC from @R15 into the pending word, then SR from the next long; all before the
// delay slot.
.macro PIECE_rte name
PIECE \name
        mov r15d, [rbx + R15_FIELD]
        mov edi, r15d
        READ Long
        SET_PENDING eax
        lea edi, [r15 + 4]
        READ Long
        and eax, 0x3F3
        mov [rbx + SR_FIELD], eax
        LOAD_T
        add dword ptr [rbx + R15_FIELD], 8
END_PIECE
.endm
WITH_T PIECE_rte, rte

PIECE rts
        mov eax, [rbx + PR_FIELD]
        SET_PENDING eax
END_PIECE

.macro PIECE_sett name
PIECE \name
    .if TREG
        mov r12d, 1
    .else
        or dword ptr [rbx + SR_FIELD], 1
    .endif
END_PIECE
.endm
WITH_T PIECE_sett, sett

// Counts itself, takes a waiting interrupt when one can be taken, and leaves the block in
// every case: without an interrupt PC stays on the SLEEP, so the next block sleeps again.
.macro PIECE_sleep name
PIECE \name
        add dword ptr [rbx + CYCLES_FIELD], 1
        PENDING_ABOVE_MASK 1f
        STORE_T
        CALL_ENTRY_WITH_CPU Sh2TakePendingInterrupt, rdi
1:
        LEAVE_BLOCK
END_PIECE
.endm
WITH_T PIECE_sleep, sleep

// ---------------------------------------------------------------------------------------
// One register, in bits 8-11

.macro TEST_RN name, cc
PIECE \name
        mov eax, [rbx + RN]
        AT_RN
        test eax, eax
        T_FROM \cc
END_PIECE
.endm
WITH_T TEST_RN, cmp_pl, g
WITH_T TEST_RN, cmp_pz, ge

.macro PIECE_dt name
PIECE \name
        dec dword ptr [rbx + RN]
        AT_RN
        T_FROM z
END_PIECE
.endm
WITH_T PIECE_dt, dt

.macro PIECE_movt name
PIECE \name
    .if TREG
        mov [rbx + RN], r12d
        AT_RN
    .else
        mov eax, [rbx + SR_FIELD]
        and eax, 1
        mov [rbx + RN], eax
        AT_RN
    .endif
END_PIECE
.endm
WITH_T PIECE_movt, movt

// Rn shifted or rotated one place; T = the bit shifted out. The rotations through T load T
// into the carry first.
.macro SHIFT_ONE name, operation, throughT=0
PIECE \name
    .if \throughT
        T_TO_CARRY
    .endif
        \operation dword ptr [rbx + RN], 1
        AT_RN
        T_FROM c
END_PIECE
.endm
WITH_T SHIFT_ONE, rotl, rol
WITH_T SHIFT_ONE, rotr, ror
WITH_T SHIFT_ONE, rotcl, rcl, 1
WITH_T SHIFT_ONE, rotcr, rcr, 1
WITH_T SHIFT_ONE, shll, shl
WITH_T SHIFT_ONE, shar, sar
WITH_T SHIFT_ONE, shlr, shr

.macro SHIFT_BY name, operation, count
PIECE \name
        \operation dword ptr [rbx + RN], \count
        AT_RN_BEFORE_IMM8
END_PIECE
.endm
SHIFT_BY shll2, shl, 2
SHIFT_BY shlr2, shr, 2
SHIFT_BY shll8, shl, 8
SHIFT_BY shlr8, shr, 8
SHIFT_BY shll16, shl, 16
SHIFT_BY shlr16, shr, 16

// Instantiates `form` (name, register operand, mask) for the six system registers: the
// names start with `control` for SR, GBR and VBR and with `system` for MACH, MACL and PR. A
// load into SR keeps only the bits of 0x3F3; the store forms ignore the mask.
.macro SYSTEM_REGISTERS form, control, system, sfx=
        \form \control\()_sr\sfx, [rbx + SR_FIELD], 0x3F3
        \form \control\()_gbr\sfx, [rbx + GBR_FIELD], 0
        \form \control\()_vbr\sfx, [rbx + VBR_FIELD], 0
        \form \system\()_mach\sfx, [rbx + MACH_FIELD], 0
        \form \system\()_macl\sfx, [rbx + MACL_FIELD], 0
        \form \system\()_pr\sfx, [rbx + PR_FIELD], 0
.endm

// STC and STS to a register.
.macro STORE_SYSTEM name, source, mask
PIECE \name
    .if \mask
        STORE_T
    .endif
        mov eax, \source
        mov [rbx + RN], eax
        AT_RN
END_PIECE
.endm
SYSTEM_REGISTERS STORE_SYSTEM, stc, sts
// The twins of the SR forms, here and below.
        TREG = 1
        STORE_SYSTEM stc_sr_t, [rbx + SR_FIELD], 0x3F3
        TREG = 0

// Reads the byte, T = (byte = 0), writes it back with bit 7 set: two separate accesses.
.macro PIECE_tas_b name
PIECE \name
        mov r15d, [rbx + RN]
        AT_RN
        mov edi, r15d
        READ Byte
        mov esi, eax
        or esi, 0x80
        test eax, eax
        T_FROM z
        mov edi, r15d
        STORE Byte
END_PIECE
.endm
WITH_T PIECE_tas_b, tas_b

// STC.L and STS.L: Rn - 4, then the long store there.
.macro STORE_SYSTEM_PREDECREMENT name, source, mask
PIECE \name
        lea rsi, [rbx + RN]
        AT_RN
        mov edi, [rsi]
        sub edi, 4
        mov [rsi], edi
    .if \mask
        STORE_T
    .endif
        mov esi, \source
        STORE Long
END_PIECE
.endm
SYSTEM_REGISTERS STORE_SYSTEM_PREDECREMENT, stc_l, sts_l
        TREG = 1
        SYSTEM_REGISTERS STORE_SYSTEM_PREDECREMENT, stc_l, sts_l, _t
        TREG = 0

// The system register = eax, cut to `mask` when there is one.
.macro SET_SYSTEM_REGISTER target, mask
    .if \mask
        and eax, \mask
    .endif
        mov \target, eax
    .if \mask
        LOAD_T
    .endif
.endm

// LDC and LDS from a register.
.macro LOAD_SYSTEM name, target, mask=0
PIECE \name
        mov eax, [rbx + RN]
        AT_RN
        SET_SYSTEM_REGISTER \target, \mask
END_PIECE
.endm
SYSTEM_REGISTERS LOAD_SYSTEM, ldc, lds
        TREG = 1
        LOAD_SYSTEM ldc_sr_t, [rbx + SR_FIELD], 0x3F3
        TREG = 0

PIECE jmp
        mov eax, [rbx + RN]
        AT_RN
        SET_PENDING eax
END_PIECE

PIECE jsr
        mov eax, [rbx + RN]
        AT_RN
        SET_PENDING eax
        mov ecx, [rbx + PC_FIELD]
        add ecx, 4
        mov [rbx + PR_FIELD], ecx
END_PIECE

// LDC.L and LDS.L: the long at Rn, Rn + 4, then the register.
.macro LOAD_SYSTEM_POSTINCREMENT name, target, mask=0
PIECE \name
        lea r15, [rbx + RN]
        AT_RN
        mov edi, [r15]
        READ Long
        add dword ptr [r15], 4
        SET_SYSTEM_REGISTER \target, \mask
END_PIECE
.endm
SYSTEM_REGISTERS LOAD_SYSTEM_POSTINCREMENT, ldc_l, lds_l
        TREG = 1
        LOAD_SYSTEM_POSTINCREMENT ldc_l_sr_t, [rbx + SR_FIELD], 0x3F3
        TREG = 0

PIECE braf
        mov eax, [rbx + RN]
        AT_RN
        add eax, [rbx + PC_FIELD]
        add eax, 4
        SET_PENDING eax
END_PIECE

PIECE bsrf
        mov eax, [rbx + RN]
        AT_RN
        mov ecx, [rbx + PC_FIELD]
        add ecx, 4
        add eax, ecx
        SET_PENDING eax
        mov [rbx + PR_FIELD], ecx
END_PIECE

// ---------------------------------------------------------------------------------------
// Two registers: Rm in bits 4-7, Rn in bits 8-11

// Rn = Rn operation Rm.
.macro RM_INTO_RN name, operation
PIECE \name
        mov eax, [rbx + RM]
        AT_RM
        \operation [rbx + RN], eax
        AT_RN
END_PIECE
.endm
RM_INTO_RN add, add
RM_INTO_RN and, and
RM_INTO_RN or, or
RM_INTO_RN sub, sub
RM_INTO_RN xor, xor

// `value` = Rm, rsi = the address of Rn.
.macro RM_AND_RN_POINTER value
        mov \value, [rbx + RM]
        AT_RM
        lea rsi, [rbx + RN]
        AT_RN
.endm

// Rn = Rn operation Rm, T = the host flag cc of the result; withCarry brings T in as carry.
.macro RM_INTO_RN_T name, operation, cc, withCarry=0
PIECE \name
        RM_AND_RN_POINTER eax
    .if \withCarry
        T_TO_CARRY
    .endif
        \operation [rsi], eax
        T_FROM \cc
END_PIECE
.endm
WITH_T RM_INTO_RN_T, addc, adc, c, 1
WITH_T RM_INTO_RN_T, addv, add, o
WITH_T RM_INTO_RN_T, subc, sbb, c, 1
WITH_T RM_INTO_RN_T, subv, sub, o

// T = the host condition cc of Rn compared with Rm (or of Rn AND Rm for TST).
.macro COMPARE name, cc, operation=cmp
PIECE \name
        mov eax, [rbx + RM]
        AT_RM
        \operation [rbx + RN], eax
        AT_RN
        T_FROM \cc
END_PIECE
.endm
WITH_T COMPARE, cmp_eq, e
WITH_T COMPARE, cmp_hs, ae
WITH_T COMPARE, cmp_ge, ge
WITH_T COMPARE, cmp_hi, a
WITH_T COMPARE, cmp_gt, g
WITH_T COMPARE, tst, z, test

// T when a byte of Rn equals the byte of Rm in the same place: a zero byte of Rn XOR Rm.
.macro PIECE_cmp_str name
PIECE \name
        mov eax, [rbx + RM]
        AT_RM
        xor eax, [rbx + RN]
        AT_RN
        lea ecx, [rax - 0x01010101]
        not eax
        and ecx, eax
        test ecx, 0x80808080
        T_FROM nz
END_PIECE
.endm
WITH_T PIECE_cmp_str, cmp_str

// One step of non-restoring division: Rn = Rn << 1 | T, then Rm subtracted when Q = M, else
// added; Q = the bit shifted out XOR M XOR the carry of that step, T = (Q = M).
.macro PIECE_div1 name
PIECE \name
        RM_AND_RN_POINTER r8d
        mov eax, [rsi]
        mov ecx, [rbx + SR_FIELD]
    .if TREG
        and ecx, -2
        or ecx, r12d
    .endif
        mov edx, eax
        shr edx, 31
        bt ecx, 0
        rcl eax, 1
        mov r9d, ecx
        shr r9d, 8
        mov r10d, ecx
        shr r10d, 9
        and r10d, 1
        xor r9d, r10d
        test r9d, 1
        jnz 1f
        sub eax, r8d
        jmp 2f
1:
        add eax, r8d
2:
        setc r11b
        mov [rsi], eax
        movzx r11d, r11b
        xor edx, r10d
        xor edx, r11d
        and ecx, ~0x101
        mov eax, edx
        shl eax, 8
        or ecx, eax
        cmp edx, r10d
        sete al
        movzx eax, al
    .if TREG
        mov r12d, eax
    .endif
        or ecx, eax
        mov [rbx + SR_FIELD], ecx
END_PIECE
.endm
WITH_T PIECE_div1, div1

// Q = the sign of Rn, M = the sign of Rm, T = (Q != M).
.macro PIECE_div0s name
PIECE \name
        mov eax, [rbx + RM]
        AT_RM
        mov ecx, [rbx + RN]
        AT_RN
        shr eax, 31
        shr ecx, 31
        mov edx, [rbx + SR_FIELD]
        and edx, ~0x301
        mov esi, ecx
        shl esi, 8
        or edx, esi
        mov esi, eax
        shl esi, 9
        or edx, esi
        xor ecx, eax
    .if TREG
        mov r12d, ecx
    .endif
        or edx, ecx
        mov [rbx + SR_FIELD], edx
END_PIECE
.endm
WITH_T PIECE_div0s, div0s

// MACH:MACL = the 64-bit product of Rn and Rm.
.macro MULTIPLY_64 name, operation
PIECE \name
        mov eax, [rbx + RM]
        AT_RM
        mov ecx, [rbx + RN]
        AT_RN
        \operation ecx
        mov [rbx + MACH_FIELD], edx
        mov [rbx + MACL_FIELD], eax
END_PIECE
.endm
MULTIPLY_64 dmuls_l, imul
MULTIPLY_64 dmulu_l, mul

// Rn = an operation on Rm alone: `load` reads `width` of Rm into eax.
.macro RM_TO_RN name, load=mov, width=dword, operation=, operands=
PIECE \name
        \load eax, \width ptr [rbx + RM]
        AT_RM
    .ifnb \operation
        \operation \operands
    .endif
        mov [rbx + RN], eax
        AT_RN
END_PIECE
.endm
RM_TO_RN exts_b, movsx, byte
RM_TO_RN exts_w, movsx, word
RM_TO_RN extu_b, movzx, byte
RM_TO_RN extu_w, movzx, word
RM_TO_RN mov
RM_TO_RN neg, mov, dword, neg, eax
RM_TO_RN not, mov, dword, not, eax
RM_TO_RN swap_b, mov, dword, rol, "ax, 8"
RM_TO_RN swap_w, mov, dword, rol, "eax, 16"

// MACL = the product of Rn and Rm (32 bits, or of their low words).
.macro MULTIPLY_32 name, load, width
PIECE \name
        \load eax, \width ptr [rbx + RM]
        AT_RM
        \load ecx, \width ptr [rbx + RN]
        AT_RN
        imul eax, ecx
        mov [rbx + MACL_FIELD], eax
END_PIECE
.endm
MULTIPLY_32 mul_l, mov, dword
MULTIPLY_32 muls_w, movsx, word
MULTIPLY_32 mulu_w, movzx, word

// Rn = 0 - Rm - T, T = the borrow.
.macro PIECE_negc name
PIECE \name
        mov ecx, [rbx + RM]
        AT_RM
        xor eax, eax
        T_TO_CARRY
        sbb eax, ecx
        mov [rbx + RN], eax
        AT_RN
        T_FROM c
END_PIECE
.endm
WITH_T PIECE_negc, negc

// Rn = the low word of Rm above the high word of Rn.
PIECE xtrct
        RM_AND_RN_POINTER eax
        mov ecx, [rsi]
        shrd ecx, eax, 16
        mov [rsi], ecx
END_PIECE

// ---------------------------------------------------------------------------------------
// Data moves through memory

// MOV.x Rm, @Rn
.macro STORE_INDIRECT size, sfx=
PIECE mov_\size\()_store\sfx
        mov edi, [rbx + RN]
        AT_RN
        mov esi, [rbx + RM]
        AT_RM
        STORE \size
END_PIECE
.endm
// MOV.x @Rm, Rn
.macro LOAD_INDIRECT size
PIECE mov_\size\()_load
        mov edi, [rbx + RM]
        AT_RM
        LOAD \size
        mov [rbx + RN], eax
        AT_RN
END_PIECE
.endm
// MOV.x @Rm+, Rn: Rm goes up before the value lands in Rn, so with m = n Rn ends as the
// loaded value.
.macro LOAD_POSTINCREMENT size
PIECE mov_\size\()_load_postincrement
        lea r15, [rbx + RM]
        AT_RM
        mov edi, [r15]
        LOAD \size
        add dword ptr [r15], BYTES_\size
        mov [rbx + RN], eax
        AT_RN
END_PIECE
.endm
// MOV.x Rm, @-Rn: Rm is read before Rn goes down, so with m = n the old value is stored.
.macro STORE_PREDECREMENT size, sfx=
PIECE mov_\size\()_store_predecrement\sfx
        mov esi, [rbx + RM]
        AT_RM
        lea r15, [rbx + RN]
        AT_RN
        mov edi, [r15]
        sub edi, BYTES_\size
        STORE \size
        sub dword ptr [r15], BYTES_\size
END_PIECE
.endm
// MOV.x Rm, @(R0, Rn)
.macro STORE_R0_INDEXED size, sfx=
PIECE mov_\size\()_store_r0_indexed\sfx
        mov edi, [rbx + RN]
        AT_RN
        add edi, [rbx]
        mov esi, [rbx + RM]
        AT_RM
        STORE \size
END_PIECE
.endm
// MOV.x @(R0, Rm), Rn
.macro LOAD_R0_INDEXED size
PIECE mov_\size\()_load_r0_indexed
        mov edi, [rbx + RM]
        AT_RM
        add edi, [rbx]
        LOAD \size
        mov [rbx + RN], eax
        AT_RN
END_PIECE
.endm
.irp size, Byte, Word, Long
SIZED_WITH_T STORE_INDIRECT, \size
LOAD_INDIRECT \size
LOAD_POSTINCREMENT \size
SIZED_WITH_T STORE_PREDECREMENT, \size
SIZED_WITH_T STORE_R0_INDEXED, \size
LOAD_R0_INDEXED \size
.endr

// MAC.L and MAC.W @Rm+, @Rn+: the operand at Rm first, Rm up, then the one at Rn, Rn up (with
// m = n the second read is one operand further). eax = the first operand, r15d the second
// after it, both sign-extended.
.macro MAC_OPERANDS size
        lea rax, [rbx + RM]
        AT_RM
        mov edi, [rax]
        add dword ptr [rax], BYTES_\size
        LOAD \size
        mov r15d, eax
        lea rax, [rbx + RN]
        AT_RN
        mov edi, [rax]
        add dword ptr [rax], BYTES_\size
        LOAD \size
.endm

// MACH:MACL += rax, as one 64-bit accumulator (MACH is its high half).
.macro ADD_TO_MAC
        mov rcx, [rbx + MACH_FIELD]
        rol rcx, 32
        add rcx, rax
        rol rcx, 32
        mov [rbx + MACH_FIELD], rcx
.endm

// With S set the sum saturates to 48 bits: low = MACL + the product's low half (carry c),
// high = the product's high half + c + MACH's low 16 bits taken with their sign; below
// -0x8000 the result is 0xFFFF8000:00000000, above 0x7FFF it is 0x00007FFF:FFFFFFFF.
PIECE mac_l
        MAC_OPERANDS Long
        movsxd rax, eax
        movsxd rcx, r15d
        imul rax, rcx
        test dword ptr [rbx + SR_FIELD], 2
        jnz 1f
        ADD_TO_MAC
        jmp 9f
1:
        mov ecx, [rbx + MACL_FIELD]
        add ecx, eax
        setc dl
        movzx edx, dl
        sar rax, 32
        add rax, rdx
        movsx rdx, word ptr [rbx + MACH_FIELD]
        add rax, rdx
        cmp rax, -0x8000
        jl 2f
        cmp rax, 0x7FFF
        jg 3f
        mov [rbx + MACH_FIELD], eax
        mov [rbx + MACL_FIELD], ecx
        jmp 9f
2:
        mov dword ptr [rbx + MACH_FIELD], 0xFFFF8000
        mov dword ptr [rbx + MACL_FIELD], 0
        jmp 9f
3:
        mov dword ptr [rbx + MACH_FIELD], 0x00007FFF
        mov dword ptr [rbx + MACL_FIELD], 0xFFFFFFFF
9:
END_PIECE

// With S set the product is added to MACL alone, which saturates at 32 bits; a saturation
// also sets MACH bit 0.
PIECE mac_w
        MAC_OPERANDS Word
        imul eax, r15d
        test dword ptr [rbx + SR_FIELD], 2
        jnz 1f
        movsxd rax, eax
        ADD_TO_MAC
        jmp 9f
1:
        add [rbx + MACL_FIELD], eax
        jno 9f
        test eax, eax
        mov ecx, 0x7FFFFFFF
        mov edx, 0x80000000
        cmovs ecx, edx
        mov [rbx + MACL_FIELD], ecx
        or dword ptr [rbx + MACH_FIELD], 1
9:
END_PIECE

// MOV.B and MOV.W with a 4-bit displacement from the register in bits 4-7, to or from R0.
.macro LOAD_R0_DISPLACEMENT size
PIECE mov_\size\()_load_displacement
        mov edi, [rbx + RM]
        AT_RM
        FIELD4
        lea edi, [rdi + rcx * BYTES_\size]
        LOAD \size
        mov [rbx], eax
END_PIECE
.endm
.macro STORE_R0_DISPLACEMENT size, sfx=
PIECE mov_\size\()_store_displacement\sfx
        mov edi, [rbx + RM]
        AT_RM
        FIELD4
        lea edi, [rdi + rcx * BYTES_\size]
        mov esi, [rbx]
        STORE \size
END_PIECE
.endm
LOAD_R0_DISPLACEMENT Byte
LOAD_R0_DISPLACEMENT Word
SIZED_WITH_T STORE_R0_DISPLACEMENT, Byte
SIZED_WITH_T STORE_R0_DISPLACEMENT, Word

// MOV.L Rm, @(disp, Rn) and MOV.L @(disp, Rm), Rn.
.macro PIECE_mov_Long_store_displacement name
PIECE \name
        mov edi, [rbx + RN]
        AT_RN
        FIELD4
        lea edi, [rdi + rcx * 4]
        mov esi, [rbx + RM]
        AT_RM
        STORE Long
END_PIECE
.endm
WITH_T PIECE_mov_Long_store_displacement, mov_Long_store_displacement

PIECE mov_Long_load_displacement
        mov edi, [rbx + RM]
        AT_RM
        FIELD4
        lea edi, [rdi + rcx * 4]
        READ Long
        mov [rbx + RN], eax
        AT_RN
END_PIECE

// MOV.x R0, @(disp, GBR) and MOV.x @(disp, GBR), R0.
.macro STORE_GBR size, sfx=
PIECE mov_\size\()_store_gbr\sfx
        FIELD8 movzx
        mov edi, [rbx + GBR_FIELD]
        lea edi, [rdi + rcx * BYTES_\size]
        mov esi, [rbx]
        STORE \size
END_PIECE
.endm
.macro LOAD_GBR size
PIECE mov_\size\()_load_gbr
        FIELD8 movzx
        mov edi, [rbx + GBR_FIELD]
        lea edi, [rdi + rcx * BYTES_\size]
        LOAD \size
        mov [rbx], eax
END_PIECE
.endm
.irp size, Byte, Word, Long
SIZED_WITH_T STORE_GBR, \size
.endr
.irp size, Byte, Word, Long
LOAD_GBR \size
.endr

// PC-relative forms: the word form addresses PC + 4, the long forms (PC + 4) AND ~3.
PIECE mova
        mov eax, [rbx + PC_FIELD]
        add eax, 4
        and eax, -4
        FIELD8 movzx
        lea eax, [rax + rcx * 4]
        mov [rbx], eax
END_PIECE

PIECE mov_Word_load_pc_relative
        mov edi, [rbx + PC_FIELD]
        add edi, 4
        FIELD8 movzx
        lea edi, [rdi + rcx * 2]
        LOAD Word
        mov [rbx + RN], eax
        AT_RN
END_PIECE

PIECE mov_Long_load_pc_relative
        mov edi, [rbx + PC_FIELD]
        add edi, 4
        and edi, -4
        FIELD8 movzx
        lea edi, [rdi + rcx * 4]
        READ Long
        mov [rbx + RN], eax
        AT_RN
END_PIECE

// ---------------------------------------------------------------------------------------
// Branches. A taken branch writes its target into the pending-branch word; the target, the
// condition and PR are taken before the delay slot runs.

// BF, BT, BF/S and BT/S: PC + 4 + the sign-extended displacement times 2 when T is `taken`.
.macro CONDITIONAL_BRANCH name, skip
PIECE \name
        mov qword ptr [rsp], 0
        T_TEST
        \skip 1f
        FIELD8 movsx
        mov eax, [rbx + PC_FIELD]
        lea eax, [rax + rcx * 2 + 4]
        SET_PENDING eax
1:
END_PIECE
.endm
WITH_T CONDITIONAL_BRANCH, bf, jnz
WITH_T CONDITIONAL_BRANCH, bf_s, jnz
WITH_T CONDITIONAL_BRANCH, bt, jz

// BRA and BSR: PC + 4 + the sign-extended 12-bit displacement times 2; BSR sets PR = PC + 4.
.macro BRANCH_DISPLACEMENT12 name, isCall
PIECE \name
        mov cx, D12
        AT_D12
        shl ecx, 20
        sar ecx, 19
        mov eax, [rbx + PC_FIELD]
        lea eax, [rax + rcx + 4]
        SET_PENDING eax
    .if \isCall
        mov eax, [rbx + PC_FIELD]
        add eax, 4
        mov [rbx + PR_FIELD], eax
    .endif
END_PIECE
.endm
BRANCH_DISPLACEMENT12 bra, 0
BRANCH_DISPLACEMENT12 bsr, 1

// ---------------------------------------------------------------------------------------
// 8-bit immediates

// AND.B, OR.B and XOR.B #imm, @(R0, GBR): read the byte, combine, write it back.
.macro MODIFY_GBR_BYTE name, operation
PIECE \name
        mov r15d, [rbx + GBR_FIELD]
        add r15d, [rbx]
        mov edi, r15d
        READ Byte
        FIELD8 movzx
        \operation eax, ecx
        mov esi, eax
        mov edi, r15d
        STORE Byte
END_PIECE
.endm
WITH_T MODIFY_GBR_BYTE, and_b, and
WITH_T MODIFY_GBR_BYTE, or_b, or
WITH_T MODIFY_GBR_BYTE, xor_b, xor

.macro PIECE_tst_b name
PIECE \name
        mov edi, [rbx + GBR_FIELD]
        add edi, [rbx]
        READ Byte
        FIELD8 movzx
        test eax, ecx
        T_FROM z
END_PIECE
.endm
WITH_T PIECE_tst_b, tst_b

// R0 = R0 operation #imm (zero-extended), or T from it. Sign-extended, the immediate is the
// instruction's own 8-bit one, which the host extends.
.macro IMMEDIATE_R0 name, operation, extend=movzx, cc=
PIECE \name
    .ifc \extend, movsx
        \operation dword ptr [rbx], D8
        AT_D8
    .else
        FIELD8 \extend
        \operation dword ptr [rbx], ecx
    .endif
    .ifnb \cc
        T_FROM \cc
    .endif
END_PIECE
.endm
IMMEDIATE_R0 and_immediate, and
WITH_T IMMEDIATE_R0, cmp_eq_immediate, cmp, movsx, e
IMMEDIATE_R0 or_immediate, or
WITH_T IMMEDIATE_R0, tst_immediate, test, movzx, z
IMMEDIATE_R0 xor_immediate, xor

// R15 - 4, SR stored there; R15 - 4, PC + 2 stored there; PC = the long at VBR + imm * 4.
// The glue after it adds 2, so PC is set 2 short of the handler; the pending word stays 0,
// and the next block starts at the handler.
.macro PIECE_trapa name
PIECE \name
        mov r15d, [rbx + R15_FIELD]
        sub r15d, 4
        mov [rbx + R15_FIELD], r15d
        mov edi, r15d
        mov esi, [rbx + SR_FIELD]
    .if TREG
        and esi, -2
        or esi, r12d
    .endif
        STORE Long
        sub r15d, 4
        mov [rbx + R15_FIELD], r15d
        mov edi, r15d
        mov esi, [rbx + PC_FIELD]
        add esi, 2
        STORE Long
        FIELD8 movzx
        mov edi, [rbx + VBR_FIELD]
        lea edi, [rdi + rcx * 4]
        READ Long
        sub eax, 2
        mov [rbx + PC_FIELD], eax
END_PIECE
.endm
WITH_T PIECE_trapa, trapa

PIECE add_immediate
        add dword ptr [rbx + RN], D8
        AT_RN_BEFORE_IMM8
        AT_D8
END_PIECE

PIECE mov_immediate
        FIELD8 movsx
        mov [rbx + RN], ecx
        AT_RN
END_PIECE

// ---------------------------------------------------------------------------------------
// The headers in the order of the recompiler's instruction records; SHAL and SHLL share a
// template, and so do BT and BT/S.

// The header of `name`, or of its twin while TREG is 1 and it has one.
.macro HEADER name
    .ifdef .Lheader_\name\()_t
      .if TREG
        .quad .Lheader_\name\()_t
      .else
        .quad .Lheader_\name
      .endif
    .else
        .quad .Lheader_\name
    .endif
.endm
.macro SIZED_HEADERS form
        HEADER mov_Byte_\form
        HEADER mov_Word_\form
        HEADER mov_Long_\form
.endm

#define HEADER_TABLE(name) name
        TREG = 0
#include "sh2/template_headers.inc"
#undef HEADER_TABLE
#define HEADER_TABLE(name) name##T
        TREG = 1
#include "sh2/template_headers.inc"
        TREG = 0

        .section .note.GNU-stack, "", @progbits
