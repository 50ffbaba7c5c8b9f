#pragma once

#include "m68k/opcode_table.h"

// The data-movement family's handler files; RegisterMoveHandlers calls each in turn.
namespace M68kCore {

void RegisterMoves(M68kHandlerRegistry& registry);               // MOVE.B, MOVE.W, MOVE.L
void RegisterAddressMoves(M68kHandlerRegistry& registry);        // MOVEA.W, MOVEA.L
void RegisterAddressLoads(M68kHandlerRegistry& registry);        // LEA, PEA
void RegisterRegisterOperations(M68kHandlerRegistry& registry);  // MOVEQ, SWAP, EXT, EXG
void RegisterClears(M68kHandlerRegistry& registry);              // CLR
void RegisterMultipleMoves(M68kHandlerRegistry& registry);       // MOVEM
void RegisterPeripheralMoves(M68kHandlerRegistry& registry);     // MOVEP
void RegisterStackFrames(M68kHandlerRegistry& registry);         // LINK, UNLK

}  // namespace M68kCore
