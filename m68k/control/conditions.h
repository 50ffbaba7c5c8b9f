#pragma once

#include "m68k/frame.h"

// The sixteen conditions of Bcc, DBcc and Scc (opcode bits 11-8), tested on the live N, Z,
// V and C; X is never consulted.
namespace M68kCore {

template <unsigned Condition>
inline bool ConditionHolds(M68kCpu& cpu) {
    static_assert(Condition < 16);
    if constexpr (Condition == 0x0) return true;                       // T
    else if constexpr (Condition == 0x1) return false;                 // F
    else if constexpr (Condition == 0x2) return !cpu.FlagC && !cpu.FlagZ;      // HI
    else if constexpr (Condition == 0x3) return cpu.FlagC || cpu.FlagZ;        // LS
    else if constexpr (Condition == 0x4) return !cpu.FlagC;                // CC
    else if constexpr (Condition == 0x5) return cpu.FlagC;                 // CS
    else if constexpr (Condition == 0x6) return !cpu.FlagZ;                // NE
    else if constexpr (Condition == 0x7) return cpu.FlagZ;                 // EQ
    else if constexpr (Condition == 0x8) return !cpu.FlagV;                // VC
    else if constexpr (Condition == 0x9) return cpu.FlagV;                 // VS
    else if constexpr (Condition == 0xA) return !cpu.FlagN;                // PL
    else if constexpr (Condition == 0xB) return cpu.FlagN;                 // MI
    else if constexpr (Condition == 0xC) return cpu.FlagN == cpu.FlagV;        // GE
    else if constexpr (Condition == 0xD) return cpu.FlagN != cpu.FlagV;        // LT
    else if constexpr (Condition == 0xE) return !cpu.FlagZ && cpu.FlagN == cpu.FlagV;  // GT
    else return cpu.FlagZ || cpu.FlagN != cpu.FlagV;                               // LE
}

}  // namespace M68kCore
