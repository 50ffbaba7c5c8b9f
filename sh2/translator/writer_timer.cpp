// The shared parts of the forms for the timer's steps granted to their code: the quiet step's
// tests and single step, and the steps a region or a trace takes at once (TakeRegionSteps),
// counted at its block ends and settled against the grant (SettleRegion).
#include "sh2/translator/form_writer.h"

namespace loop_writing {

// Falls through when the count in edx has reached the timer's next step, lies before the event's
// deadline and has granted steps left. It then leaves the event's deadline in eax and the divider
// in esi for StepDeadline and TakeRegionSteps.
void FormWriter::StepTests(int other) {
    a.cmp(OperandOf(Field(kDeadline)), int32_t(0));
    a.jcc(kEqual, other);
    a.mov(eax, OperandOf(Field(kEventDeadline)));
    a.cmp(edx, eax);
    a.jcc(kAboveOrEqual, other);
    a.cmp(edx, OperandOf(Field(kTimerNext)));
    a.jcc(kBelow, other);
    StepsLeftInto(kRcx);
    a.jcc(kEqual, other);
    a.mov(esi, OperandOf(Field(kTimerDivider)));
}

void FormWriter::StepsLeftInto(int reg) {
    a.mov(Gp32(reg), OperandOf(Field(kTimerGrantedSteps)));
    a.sub(Gp32(reg), OperandOf(Field(kTimerStepsMade)));
}

void FormWriter::SingleStep() {
    a.add(OperandOf(Field(kTimerStepsMade)), int32_t(1));
    a.mov(ecx, esi);
}

// At count 1000 with divider 128 and an event at 1100, the next step is 1128 and the deadline
// 1100. The 64-bit compare keeps a sum past 32 bits from looking near.
void FormWriter::StepDeadline() {
    a.mov(OperandOf(Field(kTimerCycles)), edx);
    a.add(rcx, rdx);
    a.mov(OperandOf(Field(kTimerNext)), ecx);
    a.cmp(rcx, rax);
    a.cmov(kBelow, eax, Operand(ecx));
    a.mov(OperandOf(Field(kDeadline)), eax);
}

void FormWriter::CountTakenStep(uint32_t blockLength) {
    a.sub(Gp32(kInstructionsToStep), int32_t(blockLength));
    StepOnBorrow();
}

// cmov leaves the flags alone, so the borrow is still there for CountStepTaken. With divider 8 the
// reload is 7: two blocks of 4 go 7, 3, borrow, which is a step after 8 cycles.
void FormWriter::StepOnBorrow() {
    a.cmov(kBelow, Gp32(kInstructionsToStep), dword[rsp]);
    CountStepTaken();
}

void FormWriter::ClearStepsTaken(uint8_t depth) {
    const Operand taken = StepsTakenAt(depth);
    if (taken.isRegister) a.xor_(taken.reg, taken.reg);
    else a.mov(taken, Imm32{0});
}

void FormWriter::TestStepsTaken(uint8_t depth) {
    const Operand taken = StepsTakenAt(depth);
    if (taken.isRegister) a.test(taken.reg, taken.reg);
    else a.cmp(taken, 0);
}

void FormWriter::AddStepsTakenToMade(uint8_t depth) {
    const Operand taken = StepsTakenAt(depth);
    if (!taken.isRegister) a.mov(eax, taken);
    a.add(OperandOf(Field(kTimerStepsMade)), taken.isRegister ? taken.reg : eax);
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

// Runs inside a called subroutine, so rsp + 8 and rsp + 16 are the caller's rsp and rsp + 8. At
// count 1000 with divider 128, 3 steps left and an event at 2000, the limit becomes 1384 and the
// remainder 384.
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
    // A limit no later than the next step has no room for steps on the way, so the plain deadline
    // saved in edi serves.
    a.cmp(rax, rcx);
    a.jcc(kLessOrEqual, none);
    a.lea(ecx, rsi - 1);
    a.mov(dword[rsp + 8], ecx);
    a.mov(Gp32(kInstructionsToStep), ecx);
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

// Takes the count in eax. The return address and the pushed rcx put the caller's rsp at rsp + 16.
// A second call finds -1 there and changes nothing.
void FormWriter::SettleRegion() {
    const int none = a.NewLabel(), revoke = a.NewLabel();
    BindSettle();
    a.push(rcx);
    a.cmp(dword[rsp + 16], -1);  // granted?
    a.jcc(kEqual, none);
    TestStepsTaken(16);  // steps made?
    a.jcc(kEqual, revoke);
    a.sub(eax, dword[rsp + 16]);
    // With reload 7, count 1020 and 4 left to the step, the last step was at 1020 - 7 + 4 = 1017
    // and the next is due at 1017 + 7 + 1 = 1025.
    a.add(eax, Operand(Gp32(kInstructionsToStep)));  // the last step's count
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
    a.mov(Gp32(kInstructionsToStep), 0xFFFFFFFFu);
    a.Bind(none);
    a.pop(rcx);
    a.ret();
}
}  // namespace loop_writing
