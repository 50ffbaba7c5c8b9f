// ASL, ASR, LSL, LSR, ROL, ROR, ROXL and ROXR on a data register (count 1-8 in the opcode, or
// 0-63 from a register) and on a memory word (count 1). Every result is computed at once in
// 64-bit arithmetic, so counts at and beyond the operand size need no C++ shift of the
// operand's own width or more.
#include "m68k/control/control_family.h"
#include "m68k/flags.h"
#include "m68k/operand.h"
#include "m68k/timing.h"

namespace M68kCore {
namespace {

enum class ShiftKind : uint8_t { Arithmetic, Logical, RotateExtend, Rotate };  // bits tt

struct ShiftResult {
    uint32_t value;
    uint32_t carry;     // the last bit shifted out (ROXL, ROXR: the new X); 0 for no count
    uint32_t overflow;  // ASL only: the most significant bit changed at some step
};

// n single-bit steps on a value of the size, n from 0 to 63.
template <ShiftKind K, bool Left, M68kSize S>
ShiftResult Shift(M68kCpu& cpu, uint32_t operand, uint32_t count) {
    constexpr uint32_t width = kSizeBytes<S> * 8;
    constexpr uint64_t mask = kSizeMask<S>;
    const uint64_t value = operand & mask;
    if (count == 0)
        return {uint32_t(value), K == ShiftKind::RotateExtend ? uint32_t(cpu.ExtendFlag) : 0, 0};

    if constexpr (K == ShiftKind::Rotate) {
        uint32_t places = count % width;
        uint64_t rotated = value;
        if (places != 0)
            rotated = Left ? (value << places | value >> (width - places)) & mask
                           : (value >> places | value << (width - places)) & mask;
        uint32_t carry = Left ? rotated & 1 : (rotated >> (width - 1)) & 1;
        return {uint32_t(rotated), carry, 0};
    } else if constexpr (K == ShiftKind::RotateExtend) {
        // The operand and X form a ring of width + 1 bits, X above the operand.
        constexpr uint64_t ringMask = (uint64_t(2) << width) - 1;
        const uint64_t ring = uint64_t(cpu.ExtendFlag) << width | value;
        uint32_t places = count % (width + 1);
        uint64_t rotated = ring;
        if (places != 0)
            rotated = Left ? (ring << places | ring >> (width + 1 - places)) & ringMask
                           : (ring >> places | ring << (width + 1 - places)) & ringMask;
        return {uint32_t(rotated & mask), uint32_t(rotated >> width) & 1, 0};
    } else if constexpr (Left) {
        // ASL and LSL; the bits shifted past 63 are all beyond the operand anyway.
        uint32_t carry = count <= width ? (value >> (width - count)) & 1 : 0;
        uint32_t overflow = 0;
        if constexpr (K == ShiftKind::Arithmetic) {
            // V: the top count + 1 bits were not all equal (the whole operand at and beyond
            // the size, where every bit passes through the top).
            if (count >= width) {
                overflow = value != 0;
            } else {
                uint64_t top = ((uint64_t(2) << count) - 1) << (width - 1 - count);
                overflow = (value & top) != 0 && (value & top) != top;
            }
        }
        return {uint32_t((value << count) & mask), carry, overflow};
    } else if constexpr (K == ShiftKind::Logical) {
        return {uint32_t(value >> count), uint32_t(value >> (count - 1)) & 1, 0};
    } else {
        // ASR: the sign bit fills from the top (count is at most 63, within the 64 bits).
        const int64_t signedValue = int64_t(value << (64 - width)) >> (64 - width);
        return {uint32_t(uint64_t(signedValue >> count) & mask),
                uint32_t(signedValue >> (count - 1)) & 1, 0};
    }
}

// Runs the shift and sets every flag: N and Z from the result, C the last bit out (ROXL and
// ROXR: X, whatever the count), X = C unless the count is 0 or the kind is ROL/ROR.
template <ShiftKind K, bool Left, M68kSize S>
uint32_t ShiftAndSetFlags(M68kCpu& cpu, uint32_t operand, uint32_t count) {
    ShiftResult result = Shift<K, Left, S>(cpu, operand, count);
    cpu.FlagN = IsNegative<S>(result.value);
    cpu.FlagZ = IsZero<S>(result.value);
    cpu.FlagV = result.overflow;
    cpu.FlagC = result.carry;
    if (K != ShiftKind::Rotate && count != 0)
        cpu.ExtendFlag = uint8_t(result.carry);
    return result.value;
}

// Dy shifted by the count of bits 11-9 (1-7, 0 meaning 8) or by Dx of bits 11-9 modulo 64,
// read before Dy changes. 6 + 2n cycles (byte, word), 8 + 2n (long).
struct ShiftRegister {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr auto kind = ShiftKind(R.variant & 3);
        constexpr bool left = (R.variant >> 2) & 1;
        constexpr bool countInRegister = (R.variant >> 3) & 1;
        uint32_t count = countInRegister ? cpu.Context.D[R.field] & 63 : (R.field == 0 ? 8 : R.field);
        Operand<R.size, M68kEa::DataRegister> operand{cpu, uint32_t(opcode & 7)};
        operand.Write(ShiftAndSetFlags<kind, left, R.size>(cpu, operand.Read(), count));
        DispatchNext(cpu, (R.size == M68kSize::Long ? 8 : 6) + 2 * int32_t(count));
    }
};

// A memory word shifted by one place: one word read, one word write at the same address.
struct ShiftMemory {
    template <M68kRoutine R>
    static void Run(M68kCpu& cpu, uint16_t opcode) {
        constexpr auto kind = ShiftKind(R.variant & 3);
        constexpr bool left = (R.variant >> 2) & 1;
        auto operand = Locate<M68kSize::Word, R.ea>(cpu, opcode & 7);
        operand.Write(ShiftAndSetFlags<kind, left, M68kSize::Word>(cpu, operand.Read(), 1));
        DispatchNext(cpu, 8 + kOperandTime<M68kSize::Word, R.ea>);
    }
};

}  // namespace

void RegisterShiftHandlers(M68kHandlerRegistry& registry) {
    registry.Add<M68kForm::ShiftRegister, ShiftRegister>();
    registry.Add<M68kForm::ShiftMemory, ShiftMemory>();
}

}  // namespace M68kCore
