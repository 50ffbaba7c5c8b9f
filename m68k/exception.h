#pragma once

#include <cstdint>

#include "m68k/core.h"

// Exception processing. The stubs are ends of instruction handlers: a handler calls one
// instead of DispatchNext and returns; the handler of the exception runs next.
//
//   vector  address  cause                     stub                      stacked PC       cycles
//   4       0x10     illegal, invalid words    RaiseIllegalInstruction   the opcode word  40
//   5       0x14     divide by zero            RaiseZeroDivide           next instruction 40
//   6       0x18     CHK out of bounds         RaiseChkException         next instruction 40
//   8       0x20     privilege violation       RaisePrivilegeViolation   the opcode word  40
//   10      0x28     line 1010                 RaiseLineA                the opcode word  40
//   11      0x2C     line 1111                 RaiseLineF                the opcode word  40
// The stubs that stack the opcode word's address take the PC back by 2: they are for
// handlers that have fetched no extension word yet. Charges an instruction made before
// raising (CHK's and a division's operand time) stay charged.
namespace M68kCore {

// Steps shared by every exception entry: folds the flags into SR, enters supervisor mode
// (exchanging the stack pointers when S was clear), pushes the PC as a long at A7 - 4 and
// the SR as a word at A7 - 6, sets S in SR (T and the mask kept), and rebases the PC to the
// long at the vector address. False when the vector leads to no program region: the slice
// has then ended with a fetch fault and nothing more is charged.
bool BuildExceptionFrame(M68kCpu& cpu, uint32_t vectorAddress);

// The common entry: the frame, then 40 cycles with the end-of-slice test.
void EnterException(M68kCpu& cpu, uint32_t vectorAddress);

void RaiseIllegalInstruction(M68kCpu& cpu);
void RaiseZeroDivide(M68kCpu& cpu);
void RaiseChkException(M68kCpu& cpu);
void RaisePrivilegeViolation(M68kCpu& cpu);
void RaiseLineA(M68kCpu& cpu);
void RaiseLineF(M68kCpu& cpu);

// Takes the recorded interrupts above the mask, at slice entry and in FlushInterrupts.
void AcknowledgeInterrupts(M68kCpu& cpu);

}  // namespace M68kCore
