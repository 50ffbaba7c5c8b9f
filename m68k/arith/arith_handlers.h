#pragma once

#include "m68k/opcode_table.h"

// The arithmetic family's handler files; RegisterArithHandlers calls each in turn.
namespace M68kCore {

void RegisterAddSubtractHandlers(M68kHandlerRegistry& registry);       // ADD, SUB, ADDI, SUBI
void RegisterQuickHandlers(M68kHandlerRegistry& registry);             // ADDQ, SUBQ
void RegisterAddressArithHandlers(M68kHandlerRegistry& registry);      // ADDA, SUBA
void RegisterExtendNegateHandlers(M68kHandlerRegistry& registry);      // ADDX, SUBX, NEG, NEGX
void RegisterMultiplyDivideHandlers(M68kHandlerRegistry& registry);    // MULU, MULS, DIVU, DIVS
void RegisterDecimalHandlers(M68kHandlerRegistry& registry);           // ABCD, SBCD, NBCD

}  // namespace M68kCore
