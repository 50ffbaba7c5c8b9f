// The region (a loop whose BF and BT branch inside it): its guarded blocks, the ways between them,
// and the timer's steps it takes at once (TakeRegionSteps); the guards and the check of a block
// not filed yet serve traces and kept runs too.
#include "sh2/translator/region_writer.h"

namespace loop_writing {

bool RegionWriter::WriteRegion(const std::vector<bool>& isFiled) {
    Prologue();
    const int dropped = a.NewLabel();
    GuardJumps(dropped);
    EnterAndWriteBlocks(isFiled, dropped);
    return Finish();
}

void FormWriter::GuardJumps(int failed) {
    for (size_t b = 1; b < regionBlocks.size(); ++b) GuardJump(failed);
}

void FormWriter::GuardJump(int failed) {
    const int next = a.NewLabel();
    a.jmp(next);
    guardPlaces.push_back(a.Size() - 4);
    a.jmp(failed);
    a.Bind(next);
}

void FormWriter::EnterAndWriteBlocks(const std::vector<bool>& isFiled, int dropped) {
    Enter();
    for (size_t b = 0; b < regionBlocks.size(); ++b) blockLabels.push_back(a.NewLabel());
    // A trace's filed block with a plain instruction has a way in that tests as well (HasTestedWayIn).
    testedLabels = blockLabels;
    for (size_t b = 0; b < regionBlocks.size(); ++b)
        if (HasTestedWayIn(b, isFiled)) testedLabels[b] = a.NewLabel();
    if (testedLabels[0] != blockLabels[0]) a.jmp(testedLabels[0]);
    // In order, but where a trace's block goes on into one not written yet from its last
    // code (a select's way on), that block next, so that the code falls into it.
    isBlockWritten.assign(regionBlocks.size(), false);
    for (int b = 0; b >= 0;) {
        isBlockWritten[size_t(b)] = true;
        if (testedLabels[b] == blockLabels[b]) {
            a.Bind(blockLabels[b]);
            if (b > 0 && !isFiled[b - 1]) EnterCheck(b);
        }
        WriteBlockOf(size_t(b));
        const int chosen = std::exchange(chosenNext, -1);
        b = chosen >= 0 ? chosen : NextToWrite();
    }
    for (const auto& copy : testedCopies) copy();
    a.Bind(dropped);
    GiveWay();
}

int FormWriter::NextToWrite() const {
    const auto found = std::find(isBlockWritten.begin(), isBlockWritten.end(), false);
    return found == isBlockWritten.end() ? -1 : int(found - isBlockWritten.begin());
}

void FormWriter::GiveWay() {
    StoreImmediate(kPc, slot->startAddress);
    a.lea(rsi, RipTo(slotStart));
    Call(reinterpret_cast<const void*>(&Sh2ReplaceRunningLoop), kRdi);
    a.and_(dword[FieldAt(kSr)], -2);
    a.or_(dword[FieldAt(kSr)], r12d);
    a.add(rsp, 16);
    a.pop(r12);
    a.pop(r15);
    a.pop(rbx);
    a.ret();
}

void FormWriter::EnterCheck(size_t b) {
    const int slow = a.NewLabel(), code = a.NewLabel(), note = a.NewLabel();
    a.jmp(slow);
    const uint32_t checkPlace = a.Size() - 4;
    a.Bind(code);
    const RegionBlock block = regionBlocks[b];
    // The guard's place is read with the slow ways: a trace writes its guards after its blocks.
    slowWays.push_back([this, slow, code, note, block, checkPlace, b, live = liveKept] {
        const uint32_t guardPlace = guardPlaces[b - 1];
        const uint32_t address = AddressOf(block.first);
        const int32_t count = CountAtStartOf(block);
        a.Bind(slow);
        liveKept = live;
        SettledWriteBack(count, 0, address);
        a.lea(rdi, RipTo(note));
        Call(reinterpret_cast<const void*>(&Sh2EnterInnerBlock), kRsi);
        AfterEnterCall(code, address, count);
        a.Bind(note);
        const int32_t at = int32_t(a.Size());
        const InnerBlockNote record{int32_t(checkPlace) - at, int32_t(guardPlace) - at, address,
                                    block.last - block.first + 1,
                                    IsAwaited(b) ? 1u : 0u};
        a.Raw(&record, sizeof record);
        for (uint32_t i = block.first; i <= block.last; ++i) a.Data16(uint16_t(words[i]));
    });
}

void FormWriter::CompareOwnEntry() {
    a.movabsAddress(rax, reinterpret_cast<uint64_t>(recompiler.LookupEntry(slot->startAddress)));
    a.mov(rax, qword[rax]);
    a.lea(rcx, RipTo(slotStart));
    a.cmp(rax, rcx);
}

void FormWriter::DeadlineOut(uint32_t blockLength, uint32_t pc, int boundary) {
    WriteBack(0, -int32_t(blockLength), pc);
    Piece(GluePiece(Sh2Glue::LoopDeadline, true));
    a.mov(eax, OperandOf(Field(kCycles)));
    a.mov(dword[rsp + 8], eax);
    a.xor_(Gp32(kInstructionsLeft), Gp32(kInstructionsLeft));
    LoadKept();
    a.jmp(boundary);
}

size_t FormWriter::BlockAt(uint32_t first) const {
    const int block = BlockStartingAt(start + 2 * first);
    return block < 0 ? 0 : size_t(block);
}

void FormWriter::Block(RegionBlock block) {
    int lastT = -1;
    ForgetKnownValues();  // entered from the other blocks' ends
    bool isTested = false;
    // A BF/S or BT/S ends the block before its slot, which each way runs once T has
    // decided the branch (the slot may set T for the block after it).
    const uint32_t branchAt = BranchOf(block);
    const bool isDelayed = branchAt != block.last;
    for (uint32_t i = block.first; i < branchAt; ++i) {
        MemoryState memory{start + 2 * i, i - block.first};
        lastT = Instruction(i, memory);
        if (isTested || Sh2InstructionOfWord(words[i]).kind != kSh2KindPlain) continue;
        InterruptTest(i, block.first, memory);
        isTested = true;
        lastT = -1;  // the test's compare leaves other flags
    }
    const uint32_t word = words[branchAt];
    Condition isT = kNotEqual;
    if (lastT >= 0) isT = Condition(lastT);
    else a.test(Gp32(kT), Gp32(kT));
    const Sh2Op op = Sh2OpOf(word);
    const Condition taken = op == Sh2Op::Bf || op == Sh2Op::BfS ? Condition(isT ^ 1) : isT;
    const uint32_t blockLength = block.last - block.first + 1;
    // A block without a plain instruction tests at its end, as its own does.
    const bool testsAtEnd = !isTested;
    const auto slot = [this, block, isDelayed] {
        if (!isDelayed) return;
        ForgetKnownValues();  // each way's copy follows the branch
        MemoryState memory{start + 2 * block.last, block.last - block.first};
        Instruction(block.last, memory);
    };
    if (block.last == length - 1) {
        const int out = a.NewLabel();
        a.jcc(Condition(taken ^ 1), out);
        slot();
        WayOn(blockLength, 0, testsAtEnd);
        slowWays.push_back([this, out, blockLength, testsAtEnd, slot] {
            // The way on past the loop (the block not counted in r15 yet).
            a.Bind(out);
            slot();
            SettledWriteBack(int32_t(blockLength), 0, start + 2 * length);
            if (testsAtEnd) Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
            Chain(start + 2 * length);
        });
        return;
    }
    const int takenWay = a.NewLabel();
    a.jcc(taken, takenWay);
    slot();
    WayOn(blockLength, BlockAt(block.last + 1), testsAtEnd);
    a.Bind(takenWay);
    slot();
    WayOn(blockLength, BlockAt((Target8(word, start + 2 * branchAt) - start) / 2), testsAtEnd);
}

void FormWriter::WayOn(uint32_t blockLength, size_t next, bool testsAtEnd) {
    if (testsAtEnd) EndTest(blockLength, start + 2 * regionBlocks[next].first);
    const int boundary = a.NewLabel();
    a.sub(Gp32(kInstructionsLeft), int32_t(blockLength));
    a.jcc(kBelowOrEqual, boundary);
    CountTakenStep(blockLength);
    a.jmp(blockLabels[next]);
    slowWays.push_back([this, boundary, blockLength, next] {
        const int reached = a.NewLabel();
        a.Bind(boundary);
        PassStartInto(kRdx);
        SettleUpTo(kRdx, int32_t(blockLength));
        CompareWithStepOrDeadline();
        a.jcc(kAboveOrEqual, reached);
        GoOnToDeadline();
        a.jmp(blockLabels[next]);
        a.Bind(reached);
        a.call(quietStep);
        a.jcc(kNotEqual, blockLabels[next]);
        DeadlineOut(blockLength, start + 2 * regionBlocks[next].first, boundary);
    });
}

void FormWriter::CountTakenStep(uint32_t blockLength) {
    a.sub(r11d, int32_t(blockLength));
    StepOnBorrow();
}

void FormWriter::StepOnBorrow() {
    a.cmov(kBelow, r11d, dword[rsp]);
    CountStepTaken();
}

void FormWriter::ClearStepsTaken(uint8_t) {
    a.xor_(ebp, ebp);
}

void FormWriter::RegionQuietStep() {
    const int other = a.NewLabel();
    a.Bind(quietStep);
    StepTests(other);
    SingleStep();
    StepDeadline();
    if (TakesStepsAtOnce()) TakeRegionSteps();
    a.test(esp, esp);  // ZF clear
    a.ret();
    a.Bind(other);
    a.xor_(eax, eax);  // ZF set
    a.ret();
}

void FormWriter::TakeRegionSteps() {
    const int none = a.NewLabel(), set = a.NewLabel();
    a.mov(edi, Operand(eax));  // the deadline
    a.mov(eax, OperandOf(Field(kEventDeadline)));
    StepsLeftInto(kRcx);
    a.imul(rcx, Operand(rsi));
    a.add(rcx, rdx);
    a.cmp(rax, rcx);
    a.cmov(kGreater, rax, Operand(rcx));  // L
    a.lea(rcx, rdx + rsi);  // the next step's deadline
    a.cmp(rax, rcx);
    a.jcc(kLessOrEqual, none);
    a.lea(ecx, rsi - 1);
    a.mov(dword[rsp + 8], ecx);
    a.mov(r11d, ecx);
    ClearStepsTaken(8);
    a.jmp(set);
    a.Bind(none);
    a.mov(eax, Operand(edi));  // the deadline
    a.Bind(set);
    a.mov(dword[rsp + 16], eax);
    a.sub(eax, edx);
    a.mov(Gp32(kInstructionsLeft), eax);
    a.mov(Gp64(kWorkRam), OperandOf(Field(kWorkRamHigh), Width::k64));
}

void FormWriter::SettleRegion() {
    const int none = a.NewLabel(), revoke = a.NewLabel();
    BindSettle();
    a.push(rcx);
    a.cmp(dword[rsp + 16], -1);  // granted?
    a.jcc(kEqual, none);
    TestStepsTaken(16);  // steps made?
    a.jcc(kEqual, revoke);
    a.sub(eax, dword[rsp + 16]);
    a.add(eax, Operand(r11d));  // the last step's count
    a.mov(OperandOf(Field(kTimerCycles)), eax);
    a.mov(ecx, dword[rsp + 16]);
    a.lea(eax, rax + rcx + 1);
    a.mov(OperandOf(Field(kTimerNext)), eax);
    a.cmp(eax, OperandOf(Field(kEventDeadline)));
    a.cmov(kAbove, eax, dword[FieldAt(kEventDeadline)]);  // the event if nearer
    a.mov(OperandOf(Field(kDeadline)), eax);
    AddStepsTakenToMade(16);
    a.Bind(revoke);
    ClearStepsTaken(16);
    a.mov(dword[rsp + 16], Imm32{-1});
    a.mov(r11d, 0xFFFFFFFFu);
    a.Bind(none);
    a.pop(rcx);
    a.ret();
}

void FormWriter::AfterEnterCall(int code, uint32_t address, int32_t count) {
    const int out = a.NewLabel();
    a.test(eax, eax);
    a.jcc(kEqual, out);
    LoadKeptAfterCall(count);
    a.jmp(code);
    a.Bind(out);
    Chain(address);
}

void RegionWriter::Subroutines() {
    SettleRegion();
    RegionQuietStep();
}

void RegionWriter::BorrowHostRegisters(Transfer transfer) {
    FormWriter::BorrowHostRegisters(transfer);
    MoveField(transfer, Gp64(kStepsTaken), BorrowedFieldOf(kStepsTaken));
}

}  // namespace loop_writing
