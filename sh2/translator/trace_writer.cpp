// The trace (a loop that calls): its blocks, the decisions of their BF and BT, its shared tails
// and subroutines.
#include "sh2/translator/trace_writer.h"

namespace loop_writing {

bool TraceWriter::WriteTrace() {
    isAwaitedBySelect.assign(isBlockFiled.size(), false);
    writeBackCall = a.NewLabel();
    loadKeptCall = a.NewLabel();
    writeBackCountCall = a.NewLabel();
    boundaryCall = a.NewLabel();
    leaveTail = a.NewLabel();
    firstPassResumes.assign(length, -1);
    Prologue();
    const int dropped = a.NewLabel();
    guards = a.NewLabel();
    a.call(guards);
    a.jcc(kNotEqual, dropped);
    EnterAndWriteBlocks(dropped);
    TraceGuards();
    return Finish();
}

void TraceWriter::TraceGuards() {
    const int fail = a.NewLabel();
    a.Bind(guards);
    GuardJumps(fail);
    CompareOwnEntry();
    a.ret();
    a.Bind(fail);
    a.test(esp, esp);  // ZF clear
    a.ret();
}

uint32_t TraceWriter::TestPointOf(RegionBlock block) const {
    for (uint32_t i = block.first; i < BranchOf(block); ++i)
        if (Sh2InstructionOfWord(words[i]).kind == kSh2KindPlain) return i;
    return length;
}

int TraceWriter::TracePrefix(RegionBlock block, uint32_t testAt, MemoryState& memory) {
    ForgetHostValues();  // entered from the other blocks' ends
    memory = StateAt(block, block.first);
    int lastT = -1;
    for (uint32_t i = block.first; i <= testAt; ++i) lastT = Instruction(i, memory);
    return lastT;
}

TraceWriter::FlagsOfT TraceWriter::FlagsOfTFor(int condition) {
    switch (condition) {
    case kNotEqual: case kAbove: case kGreater: return FlagsOfT::kTest;
    case kEqual: case kAboveOrEqual: case kGreaterOrEqual: return FlagsOfT::kCompareWithOne;
    case kBelow: return FlagsOfT::kBitTest;
    default: return FlagsOfT::kNone;
    }
}

void TraceWriter::MakeFlagsOfT(int condition) {
    switch (FlagsOfTFor(condition)) {
    case FlagsOfT::kTest: a.test(Gp32(kT), Gp32(kT)); break;
    case FlagsOfT::kCompareWithOne: a.cmp(Gp32(kT), int32_t(1)); break;
    case FlagsOfT::kBitTest: CarryIsT(); break;
    case FlagsOfT::kNone: break;
    }
}

void TraceWriter::TraceBlock(RegionBlock block, size_t b) {
    ForgetHostValues();  // entered from the other blocks' ends
    TracedBlock t{.block = block, .branchAt = BranchOf(block)};
    t.isDelayed = t.branchAt != block.last;
    t.blockLength = block.last - block.first + 1;
    t.memory = StateAt(block, block.first);
    t.first = block.first;
    fallsInto = -1;
    if (testedLabels[b] != blockLabels[b]) TraceTestedPrefix(t, b);
    // The compare or test that sets T for a BF or BT whose decision goes on into the trace
    // either way waits for it (TraceDecision): a select then makes it after its ways, so
    // that its picks read its flags.
    t.word = words[t.branchAt];
    t.at = start + 2 * t.branchAt;
    t.op = Sh2OpOf(t.word);
    t.takenBlock = BlockStartingAt(Target8(t.word, t.at));
    t.notTakenBlock = BlockStartingAt(t.at + 2);
    t.isDecided = !t.isDelayed && t.takenBlock >= 0 && t.notTakenBlock >= 0;
    TraceBody(t);
    // A block without a plain instruction before its branch tests at its end, as its own
    // does (a delay slot gets no test of its own).
    t.testsAtEnd = !t.isTested;
    // The block written after this one, which its last way on may fall into.
    t.next = NextToWrite();
    if (t.isDecided && !t.testsAtEnd) {
        fallsInto = t.next;
        TraceDecision(t.blockLength, t.branchAt, t.takenBlock, t.notTakenBlock, t.deferredT);
        return;
    }
    if (!t.isDelayed) {
        TraceTwoWays(t);
        return;
    }
    TraceDelayedEnd(t);
}

void TraceWriter::TraceTestedPrefix(TracedBlock& t, size_t b) {
    const RegionBlock block = t.block;
    const uint32_t testAt = TestPointOf(block);
    const int tested = a.NewLabel();
    a.Bind(blockLabels[b]);
    isTestLeftOut = true;
    leftOutTestAt = testAt;
    // Where the flags of the last instruction before the test hold T, the branch at
    // the block's end reads them: the copy with the test makes them again after it.
    int prefixT = TracePrefix(block, testAt, t.memory);
    isTestLeftOut = false;
    if (testAt + 1 != t.branchAt || t.isDelayed || FlagsOfTFor(prefixT) == FlagsOfT::kNone) prefixT = -1;
    // The copy with the test, after the blocks (so that a block's code falls into the
    // next one's); its accesses' slow ways take the labels the copy without it made.
    std::vector<int> resumes(length, -1);
    std::swap(resumes, firstPassResumes);
    testedCopies.push_back([this, block, b, testAt, tested, resumes, prefixT] {
        MemoryState memory;
        firstPassResumes = resumes;
        a.Bind(testedLabels[b]);
        isFirstPass = true;
        TracePrefix(block, testAt, memory);
        isFirstPass = false;
        InterruptTest(testAt, memory);
        MakeFlagsOfT(prefixT);
        a.jmp(tested);
    });
    a.Bind(tested);
    // As the test leaves them.
    ForgetRaxAndRcx();
    t.memory = StateAt(block, testAt);
    t.first = testAt + 1;
    t.isTested = true;
    t.lastT = prefixT;
}

void TraceWriter::TraceBody(TracedBlock& t) {
    for (uint32_t i = t.first; i < t.branchAt; ++i) {
        if (t.isTested && t.isDecided && i + 1 == t.branchAt && IsDeferrableT(i)) {
            t.deferredT = int(i);
            continue;
        }
        // The instruction before a delayed branch and its slot as one where Pair makes them
        // so, past the test (nothing between the two looks at the registers). JSR reads
        // its register between them: the two must leave that register alone.
        const bool isPairable = t.op != Sh2Op::Jsr ||
                                !((Sh2LoopWrittenRegisters(words[i]) | Sh2LoopWrittenRegisters(words[t.block.last])) >>
                                  (t.word >> 8 & 0xF) & 1);
        if (t.isTested && i + 1 == t.branchAt && t.isDelayed && isPairable && Pair(i, t.block.last, t.memory)) {
            t.isSlotPaired = true;
            t.lastT = -1;
            continue;
        }
        t.lastT = Instruction(i, t.memory);
        if (t.isTested || Sh2InstructionOfWord(words[i]).kind != kSh2KindPlain) continue;
        InterruptTest(i, t.memory);
        t.isTested = true;
        t.lastT = -1;  // the test's compare leaves other flags
    }
}

void TraceWriter::TraceTwoWays(const TracedBlock& t) {
    Condition isT = kNotEqual;
    if (t.lastT >= 0) isT = Condition(t.lastT);
    else a.test(Gp32(kT), Gp32(kT));
    const Condition taken = t.op == Sh2Op::Bf ? Inverse(isT) : isT;
    if (t.notTakenBlock < 0 && t.takenBlock >= 0) {
        // Out where the branch is not taken, else on in the trace.
        TraceWay(t.blockLength, t.at + 2, t.testsAtEnd, Inverse(taken));
        fallsInto = t.next;
        TraceWay(t.blockLength, Target8(t.word, t.at), t.testsAtEnd);
        return;
    }
    const int takenWay = a.NewLabel();
    a.jcc(taken, takenWay);
    TraceWay(t.blockLength, t.at + 2, t.testsAtEnd);
    a.Bind(takenWay);
    fallsInto = t.next;
    TraceWay(t.blockLength, Target8(t.word, t.at), t.testsAtEnd);
}

void TraceWriter::TraceDelayedEnd(TracedBlock& t) {
    // JSR reads its register before the slot runs: where the slot writes it, the target
    // waits in the trace's scratch word.
    const bool isJsr = t.op == Sh2Op::Jsr;
    const uint32_t rn = t.word >> 8 & 0xF;
    const bool isTargetStashed = isJsr && (Sh2LoopWrittenRegisters(words[t.block.last]) >> rn & 1);
    if (isTargetStashed) {
        a.mov(eax, OperandOf(Rn(t.word)));
        a.mov(OperandOf(Field(kTraceScratch)), eax);
    }
    if (t.op == Sh2Op::Bsr || isJsr) StoreImmediate(SH2_PR_FIELD, t.at + 4);
    if (!t.isSlotPaired) Instruction(t.block.last, t.memory);
    if (t.op == Sh2Op::Bra || t.op == Sh2Op::Bsr) {
        fallsInto = t.next;
        TraceWay(t.blockLength, Target12(t.word, t.at), t.testsAtEnd);
        return;
    }
    TraceComputedEnd(t, isTargetStashed);
}

void TraceWriter::TraceComputedEnd(const TracedBlock& t, bool isTargetStashed) {
    const bool isJsr = t.op == Sh2Op::Jsr;
    const uint32_t rn = t.word >> 8 & 0xF;
    const uint32_t blockLength = t.blockLength;
    const bool testsAtEnd = t.testsAtEnd;
    // RTS on inside while PR holds one of the return addresses, JSR while its register
    // holds the target CallTarget found; else out from PR or the register as its block goes.
    std::vector<uint32_t> known = returnAddresses;
    if (isJsr) {
        const auto call = std::find_if(calls.begin(), calls.end(), [&](const KnownCall& c) { return c.at == t.branchAt; });
        known.clear();
        if (call != calls.end()) known.push_back(call->target);
    }
    std::erase_if(known, [&](uint32_t address) { return BlockStartingAt(address) < 0; });
    const int computed = a.NewLabel();
    // Where PR can only hold the trace's one return address, its RTS needs no compare.
    const bool isPrKnown = !isJsr && known.size() == 1 && known[0] == ReturnAddress() && IsPrAtReturn();
    for (size_t k = 0; k < known.size(); ++k) {
        const int other = k + 1 < known.size() ? a.NewLabel() : computed;
        if (!isPrKnown) {
            // cmp, the target or the return address
            a.cmp(OperandOf(isTargetStashed ? Field(kTraceScratch) : isJsr ? Rn(t.word) : Field(SH2_PR_FIELD)),
                  Imm32{int32_t(known[k])});
            a.jcc(kNotEqual, other);
        }
        // Only the last way on may fall into the next block's code: the compares of the
        // others follow theirs.
        if (k + 1 == known.size()) fallsInto = t.next;
        TraceWay(blockLength, known[k], testsAtEnd);
        if (other != computed) a.Bind(other);
    }
    if (known.empty()) a.jmp(computed);
    // The target into PC: from PR, the register (in the register file once written back)
    // or the scratch word.
    const auto targetIntoPc = [this, isJsr, isTargetStashed, rn](bool isWrittenBack) {
        if (isTargetStashed) a.mov(eax, OperandOf(Field(kTraceScratch)));
        else if (isJsr) a.mov(eax, OperandOf(isWrittenBack ? Field(uint8_t(rn * 4)) : PlaceOf(uint8_t(rn * 4))));
        else a.mov(eax, OperandOf(Field(SH2_PR_FIELD)));
        a.mov(OperandOf(Field(kPc)), eax);
    };
    slowWays.push_back([this, computed, blockLength, testsAtEnd, targetIntoPc] {
        a.Bind(computed);
        if (!testsAtEnd) {
            LeaveAfter(blockLength);
            targetIntoPc(false);
            a.jmp(leaveTail);
            return;
        }
        SettledWriteBack(int32_t(blockLength), 0, 0);
        targetIntoPc(true);
        Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
        Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
    });
}

bool TraceWriter::IsPrAtReturn() const {
    const uint32_t returnAddress = ReturnAddress();
    if (!returnAddress) return false;
    const RegionBlock first = regionBlocks[0];
    if (first.last == first.first) return false;
    const Sh2Op call = Sh2OpOf(words[first.last - 1]);
    if ((call != Sh2Op::Bsr && call != Sh2Op::Jsr) || start + 2 * first.last + 2 != returnAddress)
        return false;
    for (const RegionBlock& block : regionBlocks)
        for (uint32_t i = block.first; i <= block.last; ++i) {
            const Sh2Op op = Sh2OpOf(words[i]);
            const bool writesPr = op == Sh2Op::Bsr || op == Sh2Op::Bsrf || op == Sh2Op::Jsr ||
                                  op == Sh2Op::LdsPr || op == Sh2Op::LdsLPr;
            if (writesPr && i != first.last - 1) return false;
        }
    return true;
}

bool TraceWriter::IsDeferrableT(uint32_t index) const {
    using enum Sh2Op;
    switch (Sh2OpOf(words[index])) {
    case Tst: case TstImmediate: case CmpEq: case CmpHs: case CmpGe: case CmpHi: case CmpGt: case CmpPl:
    case CmpPz: case CmpEqImmediate:
        return BlockStartingAt(start + 2 * index + 2) < 0;
    default:
        return false;
    }
}

int TraceWriter::MakeDeferredT(int index) {
    if (index < 0) return -1;
    MemoryState memory{start + 2 * uint32_t(index), 0};
    return Instruction(uint32_t(index), memory);
}

int TraceWriter::DecisionAt(uint32_t index) {
    if (decisions.empty()) decisions.assign(length, -1);
    if (decisions[index] < 0) decisions[index] = a.NewLabel();
    return decisions[index];
}

void TraceWriter::TraceDecision(uint32_t blockLength, uint32_t branchAt, int takenBlock, int notTakenBlock, int deferredT) {
    const bool isBt = Sh2OpOf(words[branchAt]) == Sh2Op::Bt;
    const Condition taken = isBt ? kNotEqual : kEqual;  // after test r12d, r12d
    const int split = a.NewLabel();
    const int decision = DecisionAt(branchAt);
    const bool isWritten = std::exchange(isDecisionWritten[decision], true);
    const uint32_t needed = isWritten ? 0 : Select(branchAt, isBt, {.isPlanned = true});
    if (needed) {
        // Where the decision makes a select, one check covers the block end and the ways,
        // and the block's count goes with the ways': the block end's own check and count
        // are made out of the way, where that check fails, as are the select's check for
        // the other blocks that end there (which counted their own blocks).
        const int body = a.NewLabel(), branchy = a.NewLabel(), slowSplit = a.NewLabel();
        a.cmp(Gp32(kInstructionsLeft), int32_t(blockLength + needed));
        a.jcc(kBelowOrEqual, slowSplit);
        if (TakesStepsAtOnce()) CountTakenStep(blockLength);
        a.Bind(body);
        Select(branchAt, isBt, {.counted = int32_t(blockLength), .branchy = branchy, .deferredT = deferredT});
        slowWays.push_back([this, branchy, taken, takenBlock, notTakenBlock] {
            a.Bind(branchy);
            BranchOnT(taken, takenBlock, notTakenBlock, -1);
        });
        slowWays.push_back([this, split, slowSplit, decision, body, branchy, blockLength, needed, deferredT] {
            a.Bind(slowSplit);
            MakeDeferredT(deferredT);  // the body makes it again, from the same registers
            a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
            a.jcc(kBelowOrEqual, split);
            if (TakesStepsAtOnce()) CountTakenStep(blockLength);
            a.Bind(decision);
            a.cmp(Gp32(kInstructionsLeft), int32_t(needed));
            a.jcc(kBelowOrEqual, branchy);
            a.add(Gp32(kInstructionsLeft), int32_t(blockLength));  // the select counts the block
            a.jmp(body);
        });
    } else {
        MakeDeferredT(deferredT);
        a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
        a.jcc(kBelowOrEqual, split);
        if (TakesStepsAtOnce()) CountTakenStep(blockLength);
        if (isWritten) {
            a.jmp(decision);
        } else {
            a.Bind(decision);
            BranchOnT(taken, takenBlock, notTakenBlock, fallsInto);
        }
    }
    slowWays.push_back([this, split, blockLength, taken, takenBlock, notTakenBlock] {
        const int takenWay = a.NewLabel();
        a.Bind(split);
        a.test(Gp32(kT), Gp32(kT));
        a.jcc(taken, takenWay);
        ArriveAt(size_t(notTakenBlock), blockLength);
        a.Bind(takenWay);
        ArriveAt(size_t(takenBlock), blockLength);
    });
}

void TraceWriter::BranchOnT(Condition taken, int takenBlock, int notTakenBlock, int fallsInto) {
    a.test(Gp32(kT), Gp32(kT));
    if (takenBlock == fallsInto) {
        a.jcc(Condition(taken ^ 1), blockLabels[size_t(notTakenBlock)]);
    } else {
        a.jcc(taken, blockLabels[size_t(takenBlock)]);
        if (notTakenBlock != fallsInto) a.jmp(blockLabels[size_t(notTakenBlock)]);
    }
}

void TraceWriter::LeaveAfter(uint32_t blockLength) {
    a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
    a.mov(edi, blockLength);
}

void TraceWriter::TraceWay(uint32_t blockLength, uint32_t address, bool testsAtEnd, std::optional<Condition> outIf) {
    const int next = BlockStartingAt(address);
    if (next < 0) {
        const int out = a.NewLabel();
        if (outIf) a.jcc(*outIf, out);
        else a.jmp(out);
        slowWays.push_back([this, out, blockLength, address, testsAtEnd] {
            a.Bind(out);
            if (!testsAtEnd) {
                LeaveAfter(blockLength);
                StoreImmediate(kPc, address);
                a.jmp(leaveTail);
                return;
            }
            SettledWriteBack(int32_t(blockLength), 0, address);
            Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
            Chain(address);
        });
        return;
    }
    if (testsAtEnd) EndTest(blockLength, address);
    const int boundary = a.NewLabel();
    a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
    const bool fallsOn = next == std::exchange(fallsInto, -1);
    if (TakesStepsAtOnce()) {
        a.jcc(kBelowOrEqual, boundary);
        CountTakenStep(blockLength);
        if (!fallsOn) a.jmp(blockLabels[size_t(next)]);
    } else if (fallsOn) {
        a.jcc(kBelowOrEqual, boundary);
    } else {
        a.jcc(kAbove, blockLabels[size_t(next)]);
        a.jmp(boundary);
    }
    slowWays.push_back([this, boundary, blockLength, next] {
        a.Bind(boundary);
        ArriveAt(size_t(next), blockLength);
    });
}

void TraceWriter::ArriveAt(size_t next, uint32_t blockLength) {
    JumpToSharedTail(blockLength, start + 2 * regionBlocks[next].first, testedLabels[next], arrival);
}

void TraceWriter::JumpToSharedTail(uint32_t count, uint32_t pc, int back, int& tail) {
    if (tail < 0) tail = a.NewLabel();
    a.lea(rax, rip + 5);  // past the jump
    a.jmp(tail);
    a.Data16(uint16_t((pc - start) / 2));
    a.Use16(back);  // back - (the record + 4)
    a.Data16(uint16_t(count));
}

void TraceWriter::BindSharedTail(int tail) {
    a.Bind(tail);
    a.movzx(ecx, word[rax]);
    a.lea(ecx, rcx * 2 + int32_t(start));  // the words' address
    a.mov(OperandOf(Field(kPc)), ecx);
    a.movsx(rcx, word[rax + 2]);
    a.lea(rcx, rax + rcx + 4);
    a.mov(OperandOf(Field(kTraceScratch), Width::k64), rcx);
    a.movzx(edi, word[rax + 4]);
}

void TraceWriter::TakeInTrace(Sh2Glue glue, uint32_t count, uint32_t pc, int back) {
    JumpToSharedTail(count, pc, back, glue == Sh2Glue::InterruptTestGlue ? interruptTakeTail : endTakeTail);
}

void TraceWriter::TakeTail(Sh2Glue glue, int tail) {
    if (tail < 0) return;
    const int take = a.NewLabel();
    BindSharedTail(tail);
    a.movzx(eax, byte[FieldAt(kSr)]);
    a.cmp(OperandOf(Field(kPending)), eax);
    a.jcc(kAbove, take);
    a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
    JumpBack();  // nothing above the mask
    a.Bind(take);
    SettleAtPassStart();
    a.call(writeBackCountCall);
    a.add(OperandOf(Field(kCycles)), edi);
    Piece(GluePiece(glue, true));
    LoadKeptAfterCall(0);
    JumpBack();
}

void TraceWriter::TraceSubroutines() {
    a.Bind(writeBackCall);
    FormWriter::WriteBackKept();
    a.ret();
    a.Bind(loadKeptCall);
    FormWriter::LoadKept();
    a.ret();
    TakeTail(Sh2Glue::InterruptTestGlue, interruptTakeTail);
    TakeTail(Sh2Glue::EndInterruptTest, endTakeTail);
    if (enterTail >= 0) {
        // After Sh2EnterInnerBlock, PC at the block: out through the lookup, with nothing of
        // the block run; where the block is filed now, the trace gives way first, to be
        // translated again with it.
        const int out = a.NewLabel();
        a.Bind(enterTail);
        LoadKeptAfterCall(0);
        a.test(eax, eax);
        a.jcc(kEqual, out);
        a.lea(rsi, RipTo(slotStart));
        Call(reinterpret_cast<const void*>(&Sh2ReplaceRunningLoop), kRdi);
        FormWriter::LoadKept();
        a.Bind(out);
        a.xor_(edi, edi);
        a.jmp(leaveTail);
    }
    if (arrival >= 0) {
        // A block end that found no instructions left, with the block it goes on into in
        // the scratch word and its address in PC, as WayOn's boundary (the steps taken at
        // once settled first), with the guards tested first where a call out came since
        // they were last tested ([rsp + 12] not 0), since it may have cleared an entry; out
        // through leaveTail when a guard failed. A quiet step that takes the steps after it
        // at once has set the deadline's copy. Any other reached deadline goes through the
        // ways out's logic with the registers written back, as a region's does
        // (DeadlineOut): out, or, where the deadline moved on, on into the block after the
        // guards are tested again (the frame loop's work may have stored into code).
        const int reached = a.NewLabel(), onward = a.NewLabel(), leave = a.NewLabel(), guarded = a.NewLabel();
        const int deadlineOut = a.NewLabel(), gone = a.NewLabel();
        BindSharedTail(arrival);
        PassStartInto(kRdx);
        if (TakesStepsAtOnce()) SettleUpTo(kRdx);
        a.cmp(dword[rsp + 12], 0);
        a.jcc(kEqual, guarded);
        a.mov(dword[rsp + 12], Imm32{0});
        a.call(guards);
        a.jcc(kNotEqual, leave);
        a.Bind(guarded);
        CompareWithStepOrDeadline();
        a.jcc(kAboveOrEqual, reached);
        a.Bind(onward);
        a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
        GoOnToDeadline();
        JumpBack();
        a.Bind(reached);
        a.call(quietStep);
        if (TakesStepsAtOnce()) {
            a.jcc(kEqual, deadlineOut);
            JumpBack();
        } else {
            a.jcc(kNotEqual, onward);
        }
        // The block's length in edi, as quietStep leaves it when it makes no step.
        a.Bind(deadlineOut);
        WriteBackAtBlockEnd();
        Piece(GluePiece(Sh2Glue::LoopDeadline, true));
        a.call(guards);
        a.jcc(kNotEqual, gone);
        LoadKeptAfterCall(0);
        JumpBack();
        a.Bind(gone);
        Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
        a.Bind(leave);
        a.jmp(leaveTail);
    }
    a.Bind(leaveTail);
    if (TakesStepsAtOnce()) {
        PassStartInto(kRax);
        SettleUpTo(kRax);
    }
    WriteBackAtBlockEnd();
    Piece(GluePiece(Sh2Glue::BlockEpilogue, true));
    // The two subroutines above once more, the write-back with the count and blockStart
    // at the running block's start (as WriteBack sets them), the load with RunBoundaryNext
    // (as LoadKeptAfterCall goes on): the frame's words lie past the return address.
    a.Bind(writeBackCountCall);
    FormWriter::WriteBackKept();
    PassStartInto(kRax, 8);
    a.mov(OperandOf(Field(kCycles)), eax);
    a.mov(OperandOf(Field(kBlockStart)), eax);
    a.ret();
    a.Bind(boundaryCall);
    FormWriter::LoadKept();
    RunBoundaryNext(0, 8);
    a.ret();
}

void TraceWriter::WriteBackAtBlockEnd() {
    FormWriter::WriteBackKept();
    PassStartInto(kRax);
    a.mov(OperandOf(Field(kCycles)), eax);
    a.sub(eax, edi);
    a.mov(OperandOf(Field(kBlockStart)), eax);
}

void TraceWriter::Subroutines() {
    if (TakesStepsAtOnce()) SettleRegion();
    RegionQuietStep();
    TraceSubroutines();
}

bool TraceWriter::HasTestedWayIn(size_t b) const {
    // A filed block with a plain instruction.
    return isBlockFiled[b] && TestPointOf(regionBlocks[b]) < length;
}

void TraceWriter::AfterEnterCall(int /*code*/, uint32_t /*address*/, int32_t /*count*/) {
    // The trace's checks share the rest of the slow way.
    if (enterTail < 0) enterTail = a.NewLabel();
    a.jmp(enterTail);
}

void TraceWriter::RunBoundaryNext(int32_t count, uint8_t depth) {
    FormWriter::RunBoundaryNext(count, depth);
    a.mov(dword[rsp + (12 + depth)], Imm32{1});
}

int TraceWriter::ResumeOf(int back) {
    // A trace's block's copy without its test is written first: it makes the labels that the
    // copy with the test binds (TraceBlock).
    if (isTestLeftOut && writing <= leftOutTestAt) return firstPassResumes[writing] = a.NewLabel();
    if (isFirstPass && firstPassResumes[writing] >= 0) a.Bind(std::exchange(firstPassResumes[writing], -1));
    return back;
}

}  // namespace loop_writing
