#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"
#include "m68k/flags.h"
#include "m68k/frame.h"
#include "m68k/opcode_rule.h"
#include "m68k/operand.h"

// What the arithmetic handlers share: the two directions of each form pair, the additions and
// subtractions with their condition codes, the decimal and dividing steps, and the operand
// patterns of read-modify-write and of the register-pair forms.
namespace M68kCore {

enum class ArithOp : uint8_t { Add, Subtract };

constexpr ArithOp OpOf(M68kForm form) {
    using enum M68kForm;
    switch (form) {
    case SubToRegister: case SubToMemory: case Subi: case Subq: case Subx: case Suba: case Neg:
    case Negx: case Sbcd: case Nbcd:
        return ArithOp::Subtract;
    default:
        return ArithOp::Add;
    }
}

// How a result sets Z: ADD, SUB and NEG set it from the result alone; ADDX, SUBX, NEGX and the
// decimal forms only clear it, so that a chain over the pieces of a long number ends with Z
// set only when every piece came out zero.
enum class ZeroRule : uint8_t { Set, ClearOnly };

// destination + source + extend, or destination - source - extend, at the size S: the result
// in the size's low bits, with N, V and C from the operation, X equal to C and Z by the rule.
template <ArithOp Op, M68kSize S, ZeroRule Z = ZeroRule::Set>
inline uint32_t AddSubtract(M68kCpu& cpu, uint32_t destination, uint32_t source, uint32_t extend = 0) {
    uint32_t wasZero = cpu.FlagZ;
    uint32_t result;
    if constexpr (Op == ArithOp::Add) {
        result = (destination + source + extend) & kSizeMask<S>;
        SetAddFlags<S>(cpu, source, destination, result);
    } else {
        result = (destination - source - extend) & kSizeMask<S>;
        SetSubtractFlags<S>(cpu, source, destination, result);
    }
    if constexpr (Z == ZeroRule::ClearOnly)
        cpu.FlagZ &= wasZero;
    cpu.ExtendFlag = uint8_t(cpu.FlagC);
    return result;
}

// A packed-decimal byte step: the adjusted result, the decimal carry or borrow, and V.
struct DecimalResult {
    uint32_t value;
    uint32_t carry;
    uint32_t overflow;
};

// ABCD: the plain sum s = destination + source + extend, then +6 when the low digit of s is
// above 9 or the low digits carried, and +0x60 (with a decimal carry) when s is above 0x99 or
// the byte carried. Both tests look at s. V: bit 7 of s clear and bit 7 of the result set.
constexpr DecimalResult DecimalAdd(uint32_t destination, uint32_t source, uint32_t extend) {
    uint32_t d = destination & 0xFF, s = source & 0xFF;
    uint32_t sum = d + s + extend;
    bool byteCarry = sum >= 0x100;
    bool digitCarry = (d & 0x0F) + (s & 0x0F) + extend >= 0x10;
    sum &= 0xFF;
    uint32_t result = sum;
    if ((sum & 0x0F) > 9 || digitCarry)
        result = (result + 0x06) & 0xFF;
    uint32_t carry = 0;
    if (sum > 0x99 || byteCarry) {
        result = (result + 0x60) & 0xFF;
        carry = 1;
    }
    return {result, carry, uint32_t(!(sum & 0x80) && (result & 0x80))};
}

// SBCD (and NBCD with destination 0): the plain difference s = destination - source - extend,
// then -6 when the low digit of s is above 9 or the low digits borrowed (a decimal borrow when
// the byte borrowed or s is below 6), and -0x60 (with a decimal borrow) when s is above 0x99 or
// the byte borrowed. Both tests look at s. V: bit 7 of s set and bit 7 of the result clear.
constexpr DecimalResult DecimalSubtract(uint32_t destination, uint32_t source, uint32_t extend) {
    uint32_t d = destination & 0xFF, s = source & 0xFF;
    uint32_t difference = (d - s - extend) & 0xFF;
    bool byteBorrow = s + extend > d;
    bool digitBorrow = (s & 0x0F) + extend > (d & 0x0F);
    uint32_t result = difference;
    uint32_t borrow = 0;
    if ((difference & 0x0F) > 9 || digitBorrow) {
        result = (difference - 0x06) & 0xFF;
        borrow = byteBorrow || difference < 6;
    }
    if (difference > 0x99 || byteBorrow) {
        result = (result - 0x60) & 0xFF;
        borrow = 1;
    }
    return {result, borrow, uint32_t((difference & 0x80) && !(result & 0x80))};
}

// The condition codes of the decimal forms: C and X the decimal carry or borrow, N bit 7, V
// as the step gives it, Z only cleared.
inline uint32_t SetDecimalFlags(M68kCpu& cpu, const DecimalResult& decimal) {
    cpu.FlagC = decimal.carry;
    cpu.ExtendFlag = uint8_t(decimal.carry);
    cpu.FlagN = decimal.value >> 7;
    cpu.FlagV = decimal.overflow;
    cpu.FlagZ &= uint32_t(decimal.value == 0);
    return decimal.value;
}

// A 32 by 16 bit division: when the quotient fits its 16 bits, the remainder in the upper
// word and the quotient in the lower word.
struct DivisionResult {
    bool overflow;
    uint32_t value;
};

// DIVU: both numbers unsigned. The divisor is not zero.
constexpr DivisionResult DivideUnsigned(uint32_t dividend, uint32_t divisor) {
    divisor &= 0xFFFF;
    uint32_t quotient = dividend / divisor;
    uint32_t remainder = dividend % divisor;
    if (quotient > 0xFFFF)
        return {true, 0};
    return {false, remainder << 16 | quotient};
}

// DIVS: both numbers signed, the quotient truncated toward zero, the remainder taking the
// dividend's sign. Worked in 64 bits, so 0x80000000 / -1 is an overflow like any other and
// never a host fault. The divisor is not zero.
constexpr DivisionResult DivideSigned(uint32_t dividend, uint32_t divisor) {
    int64_t wideDividend = int32_t(dividend);
    int64_t wideDivisor = int16_t(uint16_t(divisor));
    int64_t quotient = wideDividend / wideDivisor;
    int64_t remainder = wideDividend % wideDivisor;
    if (quotient < -32768 || quotient > 32767)
        return {true, 0};
    return {false, (uint32_t(remainder) & 0xFFFF) << 16 | (uint32_t(quotient) & 0xFFFF)};
}

// The in-place forms (ADDI, SUBI, ADDQ, SUBQ, ADD and SUB to memory, NEG, NEGX, NBCD): the
// operand is located once, with its extension words and register step, then read, combined
// and written back to the same place.
template <M68kSize S, M68kEa E, class Combine>
inline void ReadModifyWrite(M68kCpu& cpu, unsigned reg, Combine combine) {
    Operand<S, E> operand = Locate<S, E>(cpu, reg);
    operand.Write(combine(operand.Read()));
}

// The register-pair forms of ADDX, SUBX, ABCD and SBCD. Dy,Dx combines the low bits of the
// two data registers into Dx. -(Ay),-(Ax) lowers Ay and reads the source there, then lowers
// Ax and reads the destination there, and writes the result at Ax; with Ay = Ax the register
// is lowered twice.
template <M68kSize S, bool IsMemory, class Combine>
inline void CombineRegisterPair(M68kCpu& cpu, unsigned destinationReg, unsigned sourceReg, Combine combine) {
    constexpr M68kEa kMode = IsMemory ? M68kEa::PreDecrement : M68kEa::DataRegister;
    uint32_t source = ReadOperand<S, kMode>(cpu, sourceReg);
    Operand<S, kMode> destination = Locate<S, kMode>(cpu, destinationReg);
    destination.Write(combine(destination.Read(), source));
}

}  // namespace M68kCore
