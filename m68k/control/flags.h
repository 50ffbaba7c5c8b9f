#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"
#include "m68k/frame.h"

// How the control instructions set the live condition codes. None of these touches X.
namespace M68kCore {

// N and Z from a result of the size (bits above the size ignored).
template <M68kSize S>
inline void SetSignAndZero(uint32_t result) {
    FlagN = (result & kSignBit<S>) != 0;
    FlagZ = (result & kSizeMask<S>) == 0;
}

// TST, TAS, the logical operations: N and Z from the value, V and C cleared.
template <M68kSize S>
inline void SetTestFlags(uint32_t value) {
    SetSignAndZero<S>(value);
    FlagV = 0;
    FlagC = 0;
}

// CMP, CMPA, CMPI, CMPM: the flags of destination - source, the difference discarded.
template <M68kSize S>
inline void SetCompareFlags(uint32_t destination, uint32_t source) {
    destination &= kSizeMask<S>;
    source &= kSizeMask<S>;
    uint32_t difference = (destination - source) & kSizeMask<S>;
    SetSignAndZero<S>(difference);
    FlagV = (((destination ^ source) & (destination ^ difference)) & kSignBit<S>) != 0;
    FlagC = source > destination;
}

}  // namespace M68kCore
