#pragma once
// The interpreter's branches, jumps, returns, TRAPA and SLEEP: inline, so that the run of plain
// steps (interpreter_plain_steps.cpp) executes them in place and the decode table takes them
// by address.
#include "sh2/interpreter_handlers.h"
#include "sh2/interpreter_operands.h"

namespace sh2_interpreter {

// A delayed branch: the next step runs the next instruction (the delay slot) and then moves
// PC to the target. Target, condition and PR are all taken before the slot runs.
[[gnu::always_inline]] inline void BranchAfterSlot(Sh2Processor* cpu, uint32_t target) {
    cpu->StartDelaySlot(target);
    Next(cpu);
}

[[gnu::always_inline]] inline uint32_t Disp8Target(Sh2Processor* cpu, uint32_t op) { return cpu->PC + 4 + SignedImm8(op) * 2; }
[[gnu::always_inline]] inline uint32_t Disp12Target(Sh2Processor* cpu, uint32_t op) { return cpu->PC + 4 + SignedDisp12(op) * 2; }

// BT and BF have no delay slot.
[[gnu::always_inline]] inline void BranchAtOnceIf(Sh2Processor* cpu, uint32_t op, bool isTaken) {
    if (isTaken) cpu->PC = Disp8Target(cpu, op);
    else Next(cpu);
}
[[gnu::always_inline]] inline void BranchAfterSlotIf(Sh2Processor* cpu, uint32_t op, bool isTaken) {
    if (isTaken) BranchAfterSlot(cpu, Disp8Target(cpu, op));
    else Next(cpu);
}

}  // namespace sh2_interpreter

namespace sh2_handler {

using namespace sh2_interpreter;

[[gnu::always_inline]] inline void Bf(Sh2Processor* cpu, uint32_t op) { BranchAtOnceIf(cpu, op, !T(cpu)); }
[[gnu::always_inline]] inline void Bt(Sh2Processor* cpu, uint32_t op) { BranchAtOnceIf(cpu, op, T(cpu)); }
[[gnu::always_inline]] inline void BfS(Sh2Processor* cpu, uint32_t op) { BranchAfterSlotIf(cpu, op, !T(cpu)); }
[[gnu::always_inline]] inline void BtS(Sh2Processor* cpu, uint32_t op) { BranchAfterSlotIf(cpu, op, T(cpu)); }

[[gnu::always_inline]] inline void Bra(Sh2Processor* cpu, uint32_t op) { BranchAfterSlot(cpu, Disp12Target(cpu, op)); }
[[gnu::always_inline]] inline void Bsr(Sh2Processor* cpu, uint32_t op) {
    cpu->PR = cpu->PC + 4;
    BranchAfterSlot(cpu, Disp12Target(cpu, op));
}
// BRAF, BSRF, JMP and JSR name their register in bits 8-11.
[[gnu::always_inline]] inline void Braf(Sh2Processor* cpu, uint32_t op) { BranchAfterSlot(cpu, cpu->PC + 4 + Rn(cpu, op)); }
[[gnu::always_inline]] inline void Bsrf(Sh2Processor* cpu, uint32_t op) {
    const uint32_t target = cpu->PC + 4 + Rn(cpu, op);
    cpu->PR = cpu->PC + 4;
    BranchAfterSlot(cpu, target);
}
[[gnu::always_inline]] inline void Jmp(Sh2Processor* cpu, uint32_t op) { BranchAfterSlot(cpu, Rn(cpu, op)); }
[[gnu::always_inline]] inline void Jsr(Sh2Processor* cpu, uint32_t op) {
    const uint32_t target = Rn(cpu, op);
    cpu->PR = cpu->PC + 4;
    BranchAfterSlot(cpu, target);
}
[[gnu::always_inline]] inline void Rts(Sh2Processor* cpu, uint32_t) { BranchAfterSlot(cpu, cpu->PR); }
// PC, then SR, come off the stack before the delay slot runs.
[[gnu::always_inline]] inline void Rte(Sh2Processor* cpu, uint32_t) {
    uint32_t& stack = cpu->R[15];
    const uint32_t target = cpu->Read(stack, kSizeLong);
    cpu->SR = cpu->Read(stack + 4, kSizeLong) & kSrWritableBits;
    stack += 8;
    BranchAfterSlot(cpu, target);
    cpu->EndFastRun();  // the mask it restored may let a request in
}

[[gnu::always_inline]] inline void Trapa(Sh2Processor* cpu, uint32_t op) {
    uint32_t& stack = cpu->R[15];
    stack -= 4;
    cpu->Write(stack, cpu->SR, kSizeLong);
    stack -= 4;
    cpu->Write(stack, cpu->PC + 2, kSizeLong);
    cpu->PC = cpu->Read(cpu->VBR + Imm8(op) * 4, kSizeLong);
}

// PC stays on SLEEP, so it runs again at every step until an interrupt is accepted; the
// master's step then returns to the instruction after it.
[[gnu::always_inline]] inline void Sleep(Sh2Processor* cpu, uint32_t) { cpu->sleeping = 1; }

}  // namespace sh2_handler
