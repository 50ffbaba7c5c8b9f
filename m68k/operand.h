#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"
#include "m68k/bus.h"
#include "m68k/frame.h"

// The operand steps every handler family uses: one template per addressing mode and size,
// instantiated with the handler's fixed mode. The register argument is opcode bits 2-0 when
// the handler reads it at run time, or a constant when the handler fixes it (the destination
// of MOVE); a constant register folds the A7 byte step at compile time.
//
// Order: a mode's extension words are consumed inside its step, and (An)+ and -(An) update
// the register before the access, so a handler that locates its source first and then its
// destination gets the instruction's evaluation order.
namespace M68kCore {

template <class>
inline constexpr bool kUnsupportedMode = false;

inline uint32_t SignExtendByte(uint32_t value) { return uint32_t(int32_t(int8_t(uint8_t(value)))); }
inline uint32_t SignExtendWord(uint32_t value) { return uint32_t(int32_t(int16_t(uint16_t(value)))); }

template <M68kSize S>
inline uint32_t SignExtend(uint32_t value) {
    if constexpr (S == M68kSize::Byte)
        return SignExtendByte(value);
    else if constexpr (S == M68kSize::Word)
        return SignExtendWord(value);
    else
        return value;
}

// The step of (An)+ and -(An): the operand size, but 2 for a byte through A7.
template <M68kSize S>
inline uint32_t AddressStep(unsigned reg) {
    if constexpr (S == M68kSize::Byte)
        return 1 + (reg == 7);
    else
        return kSizeBytes<S>;
}

// d8(An,Xn) and d8(PC,Xn): the brief extension word names the index register (bits 15-12,
// 0-15 into the register file), its width (bit 11: 1 the whole register, 0 its low word
// sign-extended) and the displacement (bits 7-0); bits 10-8 are ignored.
inline uint32_t IndexedAddress(M68kCpu& cpu, uint32_t base) {
    uint32_t brief = FetchExtension(cpu);
    uint32_t index = cpu.Context.R[brief >> 12];
    if (!(brief & 0x0800))
        index = SignExtendWord(index);
    return base + index + SignExtendByte(brief);
}

// The immediate data of #imm and of the instructions' own immediate words: a byte is the low
// half of its word, a long two words with the high half first.
template <M68kSize S>
inline uint32_t FetchImmediate(M68kCpu& cpu) {
    if constexpr (S == M68kSize::Byte) {
        return FetchExtension(cpu) & 0xFF;
    } else if constexpr (S == M68kSize::Word) {
        return FetchExtension(cpu);
    } else {
        uint32_t high = FetchExtension(cpu);
        return high << 16 | FetchExtension(cpu);
    }
}

// The address of a memory operand, with the mode's extension words and register update.
// A PC-relative base is the address of the mode's own extension word.
template <M68kSize S, M68kEa E>
inline uint32_t EffectiveAddress(M68kCpu& cpu, unsigned reg) {
    using enum M68kEa;
    if constexpr (E == Indirect) {
        return cpu.Context.A[reg];
    } else if constexpr (E == PostIncrement) {
        uint32_t address = cpu.Context.A[reg];
        cpu.Context.A[reg] = address + AddressStep<S>(reg);
        return address;
    } else if constexpr (E == PreDecrement) {
        uint32_t address = cpu.Context.A[reg] - AddressStep<S>(reg);
        cpu.Context.A[reg] = address;
        return address;
    } else if constexpr (E == Displacement) {
        uint32_t base = cpu.Context.A[reg];
        return base + SignExtendWord(FetchExtension(cpu));
    } else if constexpr (E == Indexed) {
        return IndexedAddress(cpu, cpu.Context.A[reg]);
    } else if constexpr (E == AbsoluteShort) {
        return SignExtendWord(FetchExtension(cpu));
    } else if constexpr (E == AbsoluteLong) {
        return FetchImmediate<M68kSize::Long>(cpu);
    } else if constexpr (E == PcDisplacement) {
        uint32_t base = cpu.Context.PC;
        return base + SignExtendWord(FetchExtension(cpu));
    } else if constexpr (E == PcIndexed) {
        return IndexedAddress(cpu, cpu.Context.PC);
    } else {
        static_assert(kUnsupportedMode<decltype(E)>, "the mode has no effective address");
    }
}

// A located operand: a register (Dn, An), a memory address, or immediate data. Read gives
// the value in the operand's size (upper bits 0); Write stores it: into Dn only the low byte
// or word, into An all 32 bits, into memory one access of the size.
template <M68kSize S, M68kEa E>
struct Operand {
    M68kCpu& cpu;       // the core whose registers or bus the operand reaches
    uint32_t location;  // register number, address or immediate value, by mode

    uint32_t Read() const {
        if constexpr (E == M68kEa::DataRegister)
            return cpu.Context.D[location] & kSizeMask<S>;
        else if constexpr (E == M68kEa::AddressRegister)
            return cpu.Context.A[location] & kSizeMask<S>;
        else if constexpr (E == M68kEa::Immediate)
            return location;
        else
            return BusRead<S>(cpu, location) & kSizeMask<S>;
    }

    // The value sign-extended to 32 bits; a memory word is read with the sign-extending read.
    uint32_t ReadSignExtended() const {
        if constexpr (S == M68kSize::Word && IsMemory(E) && E != M68kEa::Immediate)
            return BusReadWordSigned(cpu, location);
        else
            return SignExtend<S>(Read());
    }

    void Write(uint32_t value) const {
        if constexpr (E == M68kEa::DataRegister) {
            cpu.Context.D[location] = (cpu.Context.D[location] & ~kSizeMask<S>) | (value & kSizeMask<S>);
        } else if constexpr (E == M68kEa::AddressRegister) {
            cpu.Context.A[location] = value;
        } else if constexpr (IsAlterable(E)) {
            BusWrite<S>(cpu, location, value);
        } else {
            static_assert(kUnsupportedMode<decltype(E)>, "the mode cannot be written");
        }
    }
};

// Locates an operand: consumes its extension words and makes its register update.
template <M68kSize S, M68kEa E>
inline Operand<S, E> Locate(M68kCpu& cpu, unsigned reg) {
    if constexpr (E == M68kEa::DataRegister || E == M68kEa::AddressRegister)
        return {cpu, reg};
    else if constexpr (E == M68kEa::Immediate)
        return {cpu, FetchImmediate<S>(cpu)};
    else
        return {cpu, EffectiveAddress<S, E>(cpu, reg)};
}

// Locate and read in one step, for operands that are only read.
template <M68kSize S, M68kEa E>
inline uint32_t ReadOperand(M68kCpu& cpu, unsigned reg) {
    return Locate<S, E>(cpu, reg).Read();
}

}  // namespace M68kCore
