#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"

// Charges shared by more than one group of the control family.
namespace M68kCore {

// CMP, AND and OR ea,Dn add no operand time: a data-register source 4 (byte, word) or 8
// (long); an address register (CMP only) 8 or 14; any memory source 8 or 12; #imm 8 or 14.
template <M68kSize S, M68kEa E>
inline constexpr int32_t kToRegisterTime = [] {
    constexpr bool isLong = S == M68kSize::Long;
    if (E == M68kEa::DataRegister)
        return isLong ? 8 : 4;
    if (E == M68kEa::AddressRegister || E == M68kEa::Immediate)
        return isLong ? 14 : 8;
    return isLong ? 12 : 8;
}();

}  // namespace M68kCore
