// The loop of one block: its passes, the boundary between them, and the timer's steps it grants
// itself by periods (QuietTimerStep).
#include "sh2/translator/loop_writer.h"

namespace loop_writing {

bool LoopWriter::Write(bool twoPassesAtOnce) {
    isTwoPassesAtOnce = twoPassesAtOnce;
    Prologue();
    // The chained entry: blocks that chain on to this one jump here. The first pass runs
    // apart, with every check in it; the passes after it run the loop below.
    Enter();
    const int notTaken = a.NewLabel(), boundary = a.NewLabel(), tested = a.NewLabel();
    a.Bind(tested);
    firstPassResumes.assign(length, -1);
    isFirstPass = true;
    Pass(notTaken);
    isFirstPass = false;
    a.sub(Gp32(kInstructionsLeft), int32_t(length));
    a.jmp(boundary);

    // The passes after the first, while the instructions left before the deadline last;
    // a call out leaves none, so that the boundary below runs after the pass. Only what
    // runs outside the loop (a call out, the deadline's way, an interrupt's take) changes
    // the pending field, and the loop does not change SR's mask: so where the pass has a
    // plain instruction, these passes leave its interrupt test out, the boundary sends
    // the pass after it through the first pass's code, which tests, while an interrupt
    // waits above the mask, and the slow way of an access at or before the test goes on
    // in the first pass's code (ResumeOf).
    isTestLeftOut = firstPlain < length;
    // A cache line: the passes lie in the same lines whatever comes before them (the
    // timer's step at the entry of a frame loop's blocks).
    while (a.Size() % 64) a.nop();
    head = a.NewLabel();
    a.Bind(head);
    const int maclAtHead = maclCopy;  // as every pass leaves it
    Pass(notTaken);
    a.sub(Gp32(kInstructionsLeft), int32_t(length));
    if (isTwoPassesAtOnce) {
        // Two passes for each jump back: the first goes on past its count's test.
        a.jcc(kBelowOrEqual, boundary);
        Pass(notTaken);
        a.sub(Gp32(kInstructionsLeft), int32_t(length));
    }
    a.jcc(kAbove, head);
    if (maclCopy != maclAtHead) return false;

    // The boundary between two passes, as the chained run's way back makes it: the
    // deadline, this block's own entry (a store through a memory routine may have cleared
    // it), then a fresh copy of the deadline.
    const int reached = a.NewLabel(), unlinked = a.NewLabel();
    a.Bind(boundary);
    // The first pass's code, on at `tested`, takes MACL from the register file; the timer's
    // step on the way here takes rsi.
    StoreMaclCopy();
    LoadStoreMap();
    PassStartInto(kRdx);
    CompareWithStepOrDeadline();
    a.jcc(kAboveOrEqual, reached);
    if (hasStores) {
        CompareOwnEntry();
        a.jcc(kNotEqual, unlinked);
    }
    GoOnToDeadline(isTestLeftOut ? tested : -1);
    a.jmp(head);
    isTestLeftOut = false;

    // The deadline reached at the pass's end, as the way back to the block's start finds it.
    // A quiet step of the timer is made here with the registers kept; anything else goes
    // through the ways out's logic with the registers written back.
    a.Bind(reached);
    SettleUpTo(kRdx, 1);  // the steps granted are all made by now
    QuietTimerStep(boundary);
    SetKnownT(kGoesOn);
    DeadlineOut(length, start, boundary);

    if (hasStores) {
        // Out as the unlinked way back to the block's start goes.
        a.Bind(unlinked);
        SettledWriteBack(0, -int32_t(length), start, kGoesOn);
        Chain(start);
    }

    if (!isBra) {
        // The way on past the loop (whose pass is not counted in r15 yet).
        a.Bind(notTaken);
        SettledWriteBack(int32_t(length), 0, start + 2 * length, kLeaves);
        if (testsAtEnd) Piece(GluePiece(Sh2Glue::EndInterruptTest, true));
        Chain(start + 2 * length);
    }

    return Finish();
}

void LoopWriter::Pass(int notTaken) {
    MemoryState memory{start, 0};
    ForgetHostValues();  // the pass is entered from the boundary too
    int lastT = -1;
    uint32_t paired = length;  // the second of a pair written as one
    for (uint32_t i = 0; i < length; ++i) {
        if (i == branch || i == paired) continue;  // a delayed branch's slot comes before its test
        // A pair is written as one only past the interrupt test and before the branch; MACL
        // kept as a register's copy is settled by each instruction on its own.
        if (i > firstPlain && i + 1 < branch && maclCopy < 0 && Pair(i, i + 1, memory)) {
            paired = i + 1;
            lastT = -1;
            continue;
        }
        lastT = Instruction(i, memory);
        if (i != firstPlain) continue;
        if (isTestLeftOut) {
            memory = {start + 2 * i, i};  // as the test leaves it
            continue;
        }
        InterruptTest(i, memory);
        lastT = -1;  // the test's compare leaves other flags
    }
    if (!isBra) {
        Condition isT = kNotEqual;
        if (lastT >= 0) isT = Condition(lastT);
        else a.test(Gp32(kT), Gp32(kT));
        a.jcc(isBranchOnTClear ? isT : Condition(isT ^ 1), notTaken);
    }
    if (testsAtEnd) EndTest(length, start);
}

void LoopWriter::QuietTimerStep(int again) {
    const int other = a.NewLabel(), single = a.NewLabel(), granted = a.NewLabel();
    StepTests(other);
    for (const uint32_t divider : {8u, 32u, 128u}) {
        a.mov(ecx, (divider + length - 1) / length * length);  // the period
        a.cmp(esi, int32_t(divider));
        a.jcc(kEqual, granted);
    }
    a.jmp(single);

    // ecx the period, esi the divider: the deadline after the last step granted, at the
    // step's count + (quiet steps - 1) periods + the divider, or the event if nearer.
    const int deadline = a.NewLabel();
    a.Bind(granted);
    a.mov(dword[rsp + 12], ecx);
    StepsLeftInto(kRcx);
    a.imul(ecx, dword[rsp + 12]);
    a.sub(ecx, dword[rsp + 12]);
    a.add(ecx, esi);
    a.jmp(deadline);

    // One step, as the chain's way out makes it; the deadline at the count + the divider
    // or the event if nearer.
    a.Bind(single);
    SingleStep();
    a.Bind(deadline);
    StepDeadline();
    a.jmp(again);
    a.Bind(other);
}

void LoopWriter::Settle() {
    const int granted = a.NewLabel();
    BindSettle();
    a.cmp(dword[rsp + 20], 0);  // the period, past the return address
    a.jcc(kNotEqual, granted);
    a.ret();
    a.Bind(granted);
    a.push(rdx);
    a.push(rcx);
    a.mov(ecx, dword[rsp + 36]);  // the period
    a.sub(eax, OperandOf(Field(kTimerCycles)));
    a.xor_(edx, edx);
    a.div(ecx);  // eax = the steps due - 1
    a.imul(ecx, eax);
    a.add(ecx, OperandOf(Field(kTimerCycles)));
    a.mov(OperandOf(Field(kTimerCycles)), ecx);  // the last step's count
    a.add(eax, 1);
    a.add(OperandOf(Field(kTimerStepsMade)), eax);
    a.mov(eax, OperandOf(Field(kTimerDivider)));
    // Summed in 64 bits, as the step path sums them.
    a.add(rax, rcx);
    a.mov(OperandOf(Field(kTimerNext)), eax);
    a.mov(edx, OperandOf(Field(kEventDeadline)));
    a.cmp(rax, rdx);
    a.cmov(kBelow, edx, Operand(eax));
    a.mov(OperandOf(Field(kDeadline)), edx);
    a.mov(dword[rsp + 36], Imm32{0});
    a.pop(rcx);
    a.pop(rdx);
    a.ret();
}

void LoopWriter::StoreMaclCopy() {
    if (maclCopy >= 0) a.mov(dword[FieldAt(kMacl)], Gp32(PlaceOf(uint8_t(maclCopy * 4)).reg));
}

int LoopWriter::ProductCopyOf(uint32_t index) const {
    if (PlaceOf(kMacl).IsRegister()) return -1;
    if (index == firstPlain || index + 1 >= length || index + 1 == branch) return -1;
    const uint32_t next = words[index + 1];
    if (Sh2OpOf(next) != Sh2Op::StsMacl || !Rn(next).IsRegister()) return -1;
    return int(next >> 8 & 0xF);
}

bool LoopWriter::SettleProductCopyAt(uint32_t index) {
    // The STS MACL whose register the MUL.L before it wrote its product into.
    const bool isProductCopy = productCopyAt == index;
    productCopyAt = length;
    if (maclCopy >= 0 && !isProductCopy) {
        // MACL kept as a register's copy goes into the register file before anything reads
        // it or writes that register, and is dropped where MACL is written.
        const uint32_t word = words[index];
        const Sh2Use macl = UsesOf(Sh2InstructionOfWord(word))->macl;
        const bool isCopyWritten = Sh2LoopWrittenRegisters(word) >> maclCopy & 1;
        if (macl & kSh2Read || isCopyWritten) StoreMaclCopy();
        if (macl != kSh2Unused || isCopyWritten) maclCopy = -1;
    }
    return isProductCopy;
}

bool LoopWriter::MultipliesIntoProductCopy(const Operands& operands, uint32_t index) {
    const int copy = ProductCopyOf(index);
    if (copy < 0) return false;
    const Place n = operands.n, m = operands.m;
    // The product straight into the register that STS MACL copies it into.
    const int product = PlaceOf(uint8_t(copy * 4)).reg;
    if (n.IsRegister() && n.reg == product) {
        a.imul(Gp32(product), OperandOf(m));
    } else if (m.IsRegister() && m.reg == product) {
        a.imul(Gp32(product), OperandOf(n));
    } else {
        a.mov(Gp32(product), OperandOf(m));
        a.imul(Gp32(product), OperandOf(n));
    }
    maclCopy = copy;
    productCopyAt = index + 1;
    return true;
}

void LoopWriter::SetKnownT(KnownT known) {
    if (!isTOnlyAtEnd) return;
    const bool isSet = (known == kLeaves) == isBranchOnTClear;
    a.mov(Gp32(kT), isSet ? 1u : 0u);
}

uint32_t LoopWriter::FirstPlain() const {
    for (uint32_t i = 0; i + 1 < length; ++i)
        if (Sh2InstructionOfWord(words[i]).kind == kSh2KindPlain) return i;
    return length;
}

bool LoopWriter::IsTOnlyAtEnd() const {
    int setters = 0;
    bool readsT = false;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        const Sh2Instruction& instruction = Sh2InstructionOfWord(words[i]);
        setters += instruction.SetsT() ? 1 : 0;
        readsT = readsT || instruction.ReadsT();
    }
    return setters == 1 && !readsT && Sh2InstructionOfWord(words[length - 2]).SetsT() && firstPlain != length - 2;
}

bool LoopWriter::LeavesTUnset(uint32_t index) const {
    return !isFirstPass && isTOnlyAtEnd && index + 2 == length;
}

int LoopWriter::ResumeOf(int back) {
    if (isFirstPass) firstPassResumes[writing] = back;
    return isTestLeftOut && writing <= firstPlain ? firstPassResumes[writing] : back;
}

}  // namespace loop_writing
