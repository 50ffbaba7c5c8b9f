#pragma once

#include <cstdint>

// Operand sizes and the twelve addressing modes, with the operand categories of the opcode
// rule. An effective-address field is mode (bits 5-3) and register (bits 2-0); mode 7 picks
// the sub-mode by its register field, and 7 with 5, 6 or 7 is no mode at all.

enum class M68kSize : uint8_t { Byte, Word, Long };

enum class M68kEa : uint8_t {
    DataRegister,     // Dn
    AddressRegister,  // An
    Indirect,         // (An)
    PostIncrement,    // (An)+
    PreDecrement,     // -(An)
    Displacement,     // d16(An)
    Indexed,          // d8(An,Xn)
    AbsoluteShort,    // abs.W
    AbsoluteLong,     // abs.L
    PcDisplacement,   // d16(PC)
    PcIndexed,        // d8(PC,Xn)
    Immediate,        // #imm
    None,             // no such mode (mode 7 with register 5-7), or no operand
};

template <M68kSize S> inline constexpr uint32_t kSizeBytes = S == M68kSize::Byte ? 1 : S == M68kSize::Word ? 2 : 4;
template <M68kSize S> inline constexpr uint32_t kSizeMask = S == M68kSize::Byte ? 0xFF : S == M68kSize::Word ? 0xFFFF : 0xFFFFFFFF;
template <M68kSize S> inline constexpr uint32_t kSignBit = S == M68kSize::Byte ? 0x80 : S == M68kSize::Word ? 0x8000 : 0x80000000;

constexpr M68kEa EaOf(unsigned mode, unsigned reg) {
    if (mode < 7)
        return M68kEa(mode);
    return reg <= 4 ? M68kEa(7 + reg) : M68kEa::None;
}

// Whether the mode takes its register from the effective-address register field (modes 0-6);
// the mode-7 kinds and None have none.
constexpr bool HasRegister(M68kEa ea) { return ea <= M68kEa::Indexed; }

constexpr bool IsMode(M68kEa ea) { return ea != M68kEa::None; }
constexpr bool IsData(M68kEa ea) { return IsMode(ea) && ea != M68kEa::AddressRegister; }
constexpr bool IsMemory(M68kEa ea) { return IsData(ea) && ea != M68kEa::DataRegister; }
constexpr bool IsAlterable(M68kEa ea) { return IsMode(ea) && ea <= M68kEa::AbsoluteLong; }
constexpr bool IsDataAlterable(M68kEa ea) { return IsData(ea) && IsAlterable(ea); }
constexpr bool IsMemoryAlterable(M68kEa ea) { return IsMemory(ea) && IsAlterable(ea); }
constexpr bool IsControl(M68kEa ea) {
    return ea == M68kEa::Indirect || (ea >= M68kEa::Displacement && ea <= M68kEa::PcIndexed);
}
constexpr bool IsControlAlterable(M68kEa ea) { return IsControl(ea) && IsAlterable(ea); }
