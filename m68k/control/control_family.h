#pragma once

#include "m68k/opcode_table.h"

// The control family's groups, each in its own file so they compile in parallel; the family's
// registration (control_family.cpp) installs them all.
namespace M68kCore {

void RegisterBranchHandlers(M68kHandlerRegistry& registry);   // branches.cpp: Bcc, BSR, DBcc, Scc
void RegisterJumpHandlers(M68kHandlerRegistry& registry);     // jumps.cpp: JMP, JSR, RTS, RTR
void RegisterCompareHandlers(M68kHandlerRegistry& registry);  // compare.cpp: CMP*, TST, TAS
void RegisterLogicHandlers(M68kHandlerRegistry& registry);    // logic.cpp: AND, OR, EOR, NOT
void RegisterBitHandlers(M68kHandlerRegistry& registry);      // bits.cpp: BTST, BCHG, BCLR, BSET
void RegisterShiftHandlers(M68kHandlerRegistry& registry);    // shifts.cpp
void RegisterStatusHandlers(M68kHandlerRegistry& registry);   // status.cpp: SR, CCR, USP, STOP, ...

}  // namespace M68kCore
