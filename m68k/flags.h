#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"
#include "m68k/frame.h"

// Condition codes as the families share them. Each sets the live flags from a result of the
// operand's size; X is left to the caller (SUB and ADD copy C into it, CMP leaves it).
namespace M68kCore {

template <M68kSize S>
inline uint32_t IsNegative(uint32_t value) { return (value & kSignBit<S>) ? 1 : 0; }

template <M68kSize S>
inline uint32_t IsZero(uint32_t value) { return (value & kSizeMask<S>) == 0; }

// N and Z from the result, V and C cleared: moves, the logical operations, TST.
template <M68kSize S>
inline void SetLogicFlags(M68kCpu& cpu, uint32_t result) {
    cpu.FlagN = IsNegative<S>(result);
    cpu.FlagZ = IsZero<S>(result);
    cpu.FlagV = 0;
    cpu.FlagC = 0;
}

// result = destination + source.
template <M68kSize S>
inline void SetAddFlags(M68kCpu& cpu, uint32_t source, uint32_t destination, uint32_t result) {
    cpu.FlagN = IsNegative<S>(result);
    cpu.FlagZ = IsZero<S>(result);
    cpu.FlagV = IsNegative<S>((source ^ result) & (destination ^ result));
    cpu.FlagC = IsNegative<S>((source & destination) | (~result & (source | destination)));
}

// result = destination - source (C is the borrow).
template <M68kSize S>
inline void SetSubtractFlags(M68kCpu& cpu, uint32_t source, uint32_t destination, uint32_t result) {
    cpu.FlagN = IsNegative<S>(result);
    cpu.FlagZ = IsZero<S>(result);
    cpu.FlagV = IsNegative<S>((source ^ destination) & (result ^ destination));
    cpu.FlagC = IsNegative<S>((source & result) | (~destination & (source | result)));
}

}  // namespace M68kCore
