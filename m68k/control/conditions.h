#pragma once

#include "m68k/frame.h"

// The sixteen conditions of Bcc, DBcc and Scc (opcode bits 11-8), tested on the live N, Z,
// V and C; X is never consulted.
namespace M68kCore {

template <unsigned Condition>
inline bool ConditionHolds() {
    static_assert(Condition < 16);
    if constexpr (Condition == 0x0) return true;                       // T
    else if constexpr (Condition == 0x1) return false;                 // F
    else if constexpr (Condition == 0x2) return !FlagC && !FlagZ;      // HI
    else if constexpr (Condition == 0x3) return FlagC || FlagZ;        // LS
    else if constexpr (Condition == 0x4) return !FlagC;                // CC
    else if constexpr (Condition == 0x5) return FlagC;                 // CS
    else if constexpr (Condition == 0x6) return !FlagZ;                // NE
    else if constexpr (Condition == 0x7) return FlagZ;                 // EQ
    else if constexpr (Condition == 0x8) return !FlagV;                // VC
    else if constexpr (Condition == 0x9) return FlagV;                 // VS
    else if constexpr (Condition == 0xA) return !FlagN;                // PL
    else if constexpr (Condition == 0xB) return FlagN;                 // MI
    else if constexpr (Condition == 0xC) return FlagN == FlagV;        // GE
    else if constexpr (Condition == 0xD) return FlagN != FlagV;        // LT
    else if constexpr (Condition == 0xE) return !FlagZ && FlagN == FlagV;  // GT
    else return FlagZ || FlagN != FlagV;                               // LE
}

}  // namespace M68kCore
