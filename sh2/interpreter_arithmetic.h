/*
 * Each instruction body is a template on Op, the source of its operand fields, so the same code
 * serves a raw instruction word and a decoded step. A body reads and writes registers through the
 * operand helpers, sets T where the instruction defines it, and ends in Next, directly or through
 * the shared shift and product helpers. Instructions pass results to each other through T, Q and M
 * in SR and through MACH and MACL, so carry chains and division depend on the order in which a
 * program runs them. The macro list at the end adds a plain function of the same name for each
 * template.
 */
#pragma once
// The interpreter's arithmetic, logic, compare, multiply, divide and shift instructions:
// inline, so that the run of plain steps (interpreter_plain_steps.cpp) executes them in place
// and the decode table takes them by address. They touch registers alone.
#include "sh2/interpreter_handlers.h"
#include "sh2/interpreter_operands.h"

namespace sh2_interpreter {

// Rn = Rn + Rm + carry (or - Rm - borrow) on 32 bits; returns the carry or borrow out.
[[gnu::always_inline]] inline bool AddWithCarry(uint32_t& rn, uint32_t rm, bool carry) {
    // Widening before the addition keeps the carry in bit 32. 0xFFFFFFFF + 0 with carry 1 gives
    // 0x100000000: Rn becomes 0 and the carry out is 1. The largest sum is 0x1FFFFFFFF, so the
    // value returned is exactly 0 or 1.
    const uint64_t sum = uint64_t(rn) + rm + carry;
    rn = uint32_t(sum);
    return sum >> 32;
}
[[gnu::always_inline]] inline bool SubtractWithBorrow(uint32_t& rn, uint32_t rm, bool borrow) {
    // A borrow wraps the 64-bit difference and fills its upper half with ones: 0 - 1 gives
    // 0xFFFFFFFFFFFFFFFF, so Rn is 0xFFFFFFFF and the borrow is true. Without a borrow the upper
    // half is 0.
    const uint64_t difference = uint64_t(rn) - rm - borrow;
    rn = uint32_t(difference);
    return (difference >> 32) != 0;
}

// T = bit shifted out of Rn; Rn = Rn shifted one place, with `in` entering the free bit.
template <class Op>
[[gnu::always_inline]] inline void ShiftLeftThroughT(Sh2Processor* cpu, Op op, bool in) {
    uint32_t& rn = Rn(cpu, op);
    // Taken before the next line overwrites Rn through the reference. 0x80000001 with `in` set
    // becomes 0x00000003, and T is 1.
    const uint32_t out = rn >> 31;
    rn = (rn << 1) | in;
    SetTBit(cpu, out);
    Next(cpu, op);
}
// The mirror of the left shift: bit 0 leaves into T and `in` enters at bit 31. `in` is a 32-bit
// value because it is shifted up there, and only its bit 0 counts. 0x00000003 with `in` 1 becomes
// 0x80000001, and T is 1.
template <class Op>
[[gnu::always_inline]] inline void ShiftRightThroughT(Sh2Processor* cpu, Op op, uint32_t in) {
    uint32_t& rn = Rn(cpu, op);
    const uint32_t out = rn & 1;
    rn = (rn >> 1) | (in << 31);
    SetTBit(cpu, out);
    Next(cpu, op);
}

// Splits a 64-bit product over MACH (upper half) and MACL (lower half). Signed products arrive as
// their two's complement bits, so one split serves both kinds.
template <class Op>
[[gnu::always_inline]] inline void SetMacFromProduct(Sh2Processor* cpu, Op op, uint64_t product) {
    cpu->MACH = uint32_t(product >> 32);
    cpu->MACL = uint32_t(product);
    Next(cpu, op);
}

}  // namespace sh2_interpreter

namespace sh2_handler {

using namespace sh2_interpreter;

template <class Op> [[gnu::always_inline]] inline void Nop(Sh2Processor* cpu, Op op) { Next(cpu, op); }

// Wraps on 32 bits and leaves T alone; Addc and Addv are the additions that report a carry or an
// overflow.
template <class Op> [[gnu::always_inline]] inline void Add(Sh2Processor* cpu, Op op) { Rn(cpu, op) += Rm(cpu, op); Next(cpu, op); }
// The immediate is signed, so this also does the subtraction of a constant: 0xFF adds -1.
template <class Op> [[gnu::always_inline]] inline void AddImmediate(Sh2Processor* cpu, Op op) { Rn(cpu, op) += SignedImm8(op); Next(cpu, op); }
// T is read as the carry in before it is rewritten as the carry out. A 64-bit addition clears T,
// then runs this on the low words and next on the high words; an instruction between them that
// changes T would break the chain.
template <class Op> [[gnu::always_inline]] inline void Addc(Sh2Processor* cpu, Op op) { SetTBit(cpu, AddWithCarry(Rn(cpu, op), Rm(cpu, op), T(cpu))); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Addv(Sh2Processor* cpu, Op op) {
    uint32_t& rn = Rn(cpu, op);
    const uint32_t rm = Rm(cpu, op);
    // Kept apart from Rn until T is worked out, because the test needs the old Rn. 0x7FFFFFFF + 1
    // gives 0x80000000 and T = 1; 0xFFFFFFFF + 1 gives 0 and T = 0, since a carry is not a signed
    // overflow.
    const uint32_t sum = rn + rm;
    SetTBit(cpu, ((rn ^ sum) & (rm ^ sum)) >> 31);  // both operands' sign differs from the sum's
    rn = sum;
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void Sub(Sh2Processor* cpu, Op op) { Rn(cpu, op) -= Rm(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Subc(Sh2Processor* cpu, Op op) { SetT(cpu, SubtractWithBorrow(Rn(cpu, op), Rm(cpu, op), T(cpu))); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Subv(Sh2Processor* cpu, Op op) {
    uint32_t& rn = Rn(cpu, op);
    const uint32_t rm = Rm(cpu, op);
    const uint32_t difference = rn - rm;
    // Signed overflow needs operands of different signs and a difference whose sign is not Rn's.
    // 0x80000000 - 1 gives 0x7FFFFFFF, so T = 1.
    SetTBit(cpu, ((rn ^ rm) & (rn ^ difference)) >> 31);
    rn = difference;
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void Neg(Sh2Processor* cpu, Op op) { Rn(cpu, op) = 0 - Rm(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Negc(Sh2Processor* cpu, Op op) {
    // The subtraction works in place on its first operand, so 0 - Rm - T is built in a local.
    // Clearing Rn first would destroy the operand when Rn and Rm are the same register.
    uint32_t result = 0;
    SetT(cpu, SubtractWithBorrow(result, Rm(cpu, op), T(cpu)));
    Rn(cpu, op) = result;
    Next(cpu, op);
}
// T is set when the count reaches 0. A count that starts at 0 wraps to 0xFFFFFFFF with T clear, so
// it does not end a loop at once.
template <class Op> [[gnu::always_inline]] inline void Dt(Sh2Processor* cpu, Op op) { SetT(cpu, --Rn(cpu, op) == 0); Next(cpu, op); }

template <class Op> [[gnu::always_inline]] inline void And(Sh2Processor* cpu, Op op) { Rn(cpu, op) &= Rm(cpu, op); Next(cpu, op); }
// The immediate logic forms work on R0 with a zero-extended byte. This one therefore clears bits
// 8-31 of R0, while the OR and XOR forms leave those bits as they were.
template <class Op> [[gnu::always_inline]] inline void AndImmediate(Sh2Processor* cpu, Op op) { R0(cpu) &= Imm8(op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Or(Sh2Processor* cpu, Op op) { Rn(cpu, op) |= Rm(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void OrImmediate(Sh2Processor* cpu, Op op) { R0(cpu) |= Imm8(op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Xor(Sh2Processor* cpu, Op op) { Rn(cpu, op) ^= Rm(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void XorImmediate(Sh2Processor* cpu, Op op) { R0(cpu) ^= Imm8(op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Not(Sh2Processor* cpu, Op op) { Rn(cpu, op) = ~Rm(cpu, op); Next(cpu, op); }
// T means "no common bit", so it is 1 when the AND is zero. Neither register changes.
template <class Op> [[gnu::always_inline]] inline void Tst(Sh2Processor* cpu, Op op) { SetT(cpu, (Rn(cpu, op) & Rm(cpu, op)) == 0); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void TstImmediate(Sh2Processor* cpu, Op op) { SetT(cpu, (R0(cpu) & Imm8(op)) == 0); Next(cpu, op); }

template <class Op> [[gnu::always_inline]] inline void Clrt(Sh2Processor* cpu, Op op) { SetT(cpu, false); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Sett(Sh2Processor* cpu, Op op) { SetT(cpu, true); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Movt(Sh2Processor* cpu, Op op) { Rn(cpu, op) = T(cpu); Next(cpu, op); }

template <class Op> [[gnu::always_inline]] inline void CmpEq(Sh2Processor* cpu, Op op) { SetT(cpu, Rn(cpu, op) == Rm(cpu, op)); Next(cpu, op); }
// Rn is the left operand in these compares. GE and GT compare as signed, HI and HS as unsigned:
// with Rn = 0xFFFFFFFF and Rm = 1, CmpGt clears T because -1 is less than 1, and CmpHi sets it.
template <class Op> [[gnu::always_inline]] inline void CmpGe(Sh2Processor* cpu, Op op) { SetT(cpu, int32_t(Rn(cpu, op)) >= int32_t(Rm(cpu, op))); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void CmpGt(Sh2Processor* cpu, Op op) { SetT(cpu, int32_t(Rn(cpu, op)) > int32_t(Rm(cpu, op))); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void CmpHi(Sh2Processor* cpu, Op op) { SetT(cpu, Rn(cpu, op) > Rm(cpu, op)); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void CmpHs(Sh2Processor* cpu, Op op) { SetT(cpu, Rn(cpu, op) >= Rm(cpu, op)); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void CmpPl(Sh2Processor* cpu, Op op) { SetT(cpu, int32_t(Rn(cpu, op)) > 0); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void CmpPz(Sh2Processor* cpu, Op op) { SetT(cpu, int32_t(Rn(cpu, op)) >= 0); Next(cpu, op); }
// The byte is sign-extended first, so 0xFF matches R0 = 0xFFFFFFFF and not 0x000000FF.
template <class Op> [[gnu::always_inline]] inline void CmpEqImmediate(Sh2Processor* cpu, Op op) { SetT(cpu, R0(cpu) == SignedImm8(op)); Next(cpu, op); }
// T when any of the four bytes of Rn equals the byte of Rm in the same place.
template <class Op> [[gnu::always_inline]] inline void CmpStr(Sh2Processor* cpu, Op op) {
    // Equal bytes XOR to zero. 0x41424344 against 0x00420000 leaves 0x41004344, whose second byte
    // is zero, so T = 1. With Rm = 0 this finds a zero byte in a word of text.
    const uint32_t same = Rn(cpu, op) ^ Rm(cpu, op);
    SetFlag(cpu, kSrT, !(same & 0xFF000000) || !(same & 0x00FF0000) || !(same & 0x0000FF00) ||
                           !(same & 0x000000FF));
    Next(cpu, op);
}

template <class Op> [[gnu::always_inline]] inline void ExtsB(Sh2Processor* cpu, Op op) { Rn(cpu, op) = SignExtend(Rm(cpu, op) & 0xFF, kSizeByte); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void ExtsW(Sh2Processor* cpu, Op op) { Rn(cpu, op) = SignExtend(Rm(cpu, op) & 0xFFFF, kSizeWord); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void ExtuB(Sh2Processor* cpu, Op op) { Rn(cpu, op) = Rm(cpu, op) & 0xFF; Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void ExtuW(Sh2Processor* cpu, Op op) { Rn(cpu, op) = Rm(cpu, op) & 0xFFFF; Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void SwapB(Sh2Processor* cpu, Op op) {
    const uint32_t rm = Rm(cpu, op);
    // Only the two low bytes change places: 0x11223344 becomes 0x11224433.
    Rn(cpu, op) = (rm & 0xFFFF0000) | ((rm & 0xFF) << 8) | ((rm >> 8) & 0xFF);
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void SwapW(Sh2Processor* cpu, Op op) {
    const uint32_t rm = Rm(cpu, op);
    Rn(cpu, op) = (rm >> 16) | (rm << 16);
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void Xtrct(Sh2Processor* cpu, Op op) {
    uint32_t& rn = Rn(cpu, op);
    // Takes the middle 32 bits of the pair Rm:Rn. Rm = 0x11223344 and Rn = 0x55667788 give
    // 0x33445566.
    rn = (Rm(cpu, op) << 16) | (rn >> 16);
    Next(cpu, op);
}

// The plain rotates pass in the very bit that leaves, so T gets a copy of it. Rotcl and Rotcr pass
// the old T instead, which makes a 33-bit rotation through T. In both cases the argument is read
// before the helper changes Rn or T.
template <class Op> [[gnu::always_inline]] inline void Rotl(Sh2Processor* cpu, Op op) { ShiftLeftThroughT(cpu, op, Rn(cpu, op) >> 31); }
template <class Op> [[gnu::always_inline]] inline void Rotr(Sh2Processor* cpu, Op op) { ShiftRightThroughT(cpu, op, Rn(cpu, op) & 1); }
template <class Op> [[gnu::always_inline]] inline void Rotcl(Sh2Processor* cpu, Op op) { ShiftLeftThroughT(cpu, op, T(cpu)); }
template <class Op> [[gnu::always_inline]] inline void Rotcr(Sh2Processor* cpu, Op op) { ShiftRightThroughT(cpu, op, T(cpu)); }
template <class Op> [[gnu::always_inline]] inline void Shll(Sh2Processor* cpu, Op op) { ShiftLeftThroughT(cpu, op, false); }
template <class Op> [[gnu::always_inline]] inline void Shlr(Sh2Processor* cpu, Op op) { ShiftRightThroughT(cpu, op, 0); }
// The sign bit enters again at the top, so the result rounds down: -3 (0xFFFFFFFD) becomes -2,
// with T = 1.
template <class Op> [[gnu::always_inline]] inline void Shar(Sh2Processor* cpu, Op op) { ShiftRightThroughT(cpu, op, Rn(cpu, op) >> 31); }
// The shifts by 2, 8 and 16 leave T alone, unlike those by one place.
template <class Op> [[gnu::always_inline]] inline void Shll2(Sh2Processor* cpu, Op op) { Rn(cpu, op) <<= 2; Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Shll8(Sh2Processor* cpu, Op op) { Rn(cpu, op) <<= 8; Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Shll16(Sh2Processor* cpu, Op op) { Rn(cpu, op) <<= 16; Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Shlr2(Sh2Processor* cpu, Op op) { Rn(cpu, op) >>= 2; Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Shlr8(Sh2Processor* cpu, Op op) { Rn(cpu, op) >>= 8; Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void Shlr16(Sh2Processor* cpu, Op op) { Rn(cpu, op) >>= 16; Next(cpu, op); }

template <class Op> [[gnu::always_inline]] inline void Clrmac(Sh2Processor* cpu, Op op) { cpu->MACH = cpu->MACL = 0; Next(cpu, op); }
// The low 32 bits of a product are the same for signed and unsigned operands, so one instruction
// serves both. MACH keeps its old value, here and in the two 16-bit multiplies.
template <class Op> [[gnu::always_inline]] inline void MulL(Sh2Processor* cpu, Op op) { cpu->MACL = Rn(cpu, op) * Rm(cpu, op); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void MulsW(Sh2Processor* cpu, Op op) {
    // The casts drop the upper halves and take the lower ones as signed. The largest product,
    // -32768 squared, is 0x40000000 and fits in 32 bits.
    cpu->MACL = uint32_t(int32_t(int16_t(Rn(cpu, op))) * int32_t(int16_t(Rm(cpu, op))));
    Next(cpu, op);
}
template <class Op> [[gnu::always_inline]] inline void MuluW(Sh2Processor* cpu, Op op) { cpu->MACL = (Rn(cpu, op) & 0xFFFF) * (Rm(cpu, op) & 0xFFFF); Next(cpu, op); }
template <class Op> [[gnu::always_inline]] inline void DmulsL(Sh2Processor* cpu, Op op) {
    // The left operand is widened before the multiplication, which makes it a 64-bit one.
    // 0xFFFFFFFF times 2 is -2 here, so MACH is 0xFFFFFFFF; DmuluL gives MACH = 1 for the same
    // registers.
    SetMacFromProduct(cpu, op, uint64_t(int64_t(int32_t(Rn(cpu, op))) * int32_t(Rm(cpu, op))));
}
template <class Op> [[gnu::always_inline]] inline void DmuluL(Sh2Processor* cpu, Op op) { SetMacFromProduct(cpu, op, uint64_t(Rn(cpu, op)) * Rm(cpu, op)); }

// Division steps: DIV0S/DIV0U set up Q, M and T, and each DIV1 produces one quotient bit
// into T, keeping the partial remainder in Rn (non-restoring division).
template <class Op> [[gnu::always_inline]] inline void Div0s(Sh2Processor* cpu, Op op) {
    // Q takes the dividend's sign and M the divisor's. T is 1 when they differ, which is when the
    // quotient is negative. No general register changes.
    const bool q = Rn(cpu, op) >> 31;
    const bool m = Rm(cpu, op) >> 31;
    SetFlag(cpu, kSrQ, q);
    SetFlag(cpu, kSrM, m);
    SetTBit(cpu, q != m);
    Next(cpu, op);
}
// With Q and M equal, the first Div1 subtracts.
template <class Op> [[gnu::always_inline]] inline void Div0u(Sh2Processor* cpu, Op op) { cpu->SR &= ~(kSrM | kSrQ | kSrT); Next(cpu, op); }
// T is both input and output: it brings in the next dividend bit and takes away the quotient bit.
// Programs put a Rotcl on the dividend's low word between steps, which stores the one and fetches
// the other.
template <class Op> [[gnu::always_inline]] inline void Div1(Sh2Processor* cpu, Op op) {
    uint32_t& rn = Rn(cpu, op);
    const uint32_t divisor = Rm(cpu, op);
    const bool oldQ = FlagOf(cpu, kSrQ);
    const bool m = FlagOf(cpu, kSrM);
    // The top bit is saved before the shift pushes it out, since it acts as bit 32 of the partial
    // remainder.
    bool q = rn >> 31;
    rn = (rn << 1) | T(cpu);
    // With Q = M the divisor is subtracted, else added; the carry or borrow out of that
    // step combines with the bit shifted out into the new Q.
    const bool carry = oldQ == m ? SubtractWithBorrow(rn, divisor, false)
                                 : AddWithCarry(rn, divisor, false);
    // From Q = M = 0 and divisor 3, Rn = 1 with T = 0 shifts to 2, and 2 - 3 borrows: Q = 1 and T
    // = 0. The remainder is now negative, so the next step adds: with T = 0, 0xFFFFFFFE + 3 gives
    // 1 with a carry, so Q = 0 and T = 1. That is 4 / 3: quotient bits 01, remainder 1.
    q = q ^ m ^ carry;
    SetFlag(cpu, kSrQ, q);
    SetT(cpu, q == m);
    Next(cpu, op);
}

// The decode table's handlers.
SH2_HANDLER_OF_WORD(Nop) SH2_HANDLER_OF_WORD(Add) SH2_HANDLER_OF_WORD(AddImmediate)
SH2_HANDLER_OF_WORD(Addc) SH2_HANDLER_OF_WORD(Addv) SH2_HANDLER_OF_WORD(Sub)
SH2_HANDLER_OF_WORD(Subc) SH2_HANDLER_OF_WORD(Subv) SH2_HANDLER_OF_WORD(Neg)
SH2_HANDLER_OF_WORD(Negc) SH2_HANDLER_OF_WORD(Dt) SH2_HANDLER_OF_WORD(And)
SH2_HANDLER_OF_WORD(AndImmediate) SH2_HANDLER_OF_WORD(Or) SH2_HANDLER_OF_WORD(OrImmediate)
SH2_HANDLER_OF_WORD(Xor) SH2_HANDLER_OF_WORD(XorImmediate) SH2_HANDLER_OF_WORD(Not)
SH2_HANDLER_OF_WORD(Tst) SH2_HANDLER_OF_WORD(TstImmediate) SH2_HANDLER_OF_WORD(Clrt)
SH2_HANDLER_OF_WORD(Sett) SH2_HANDLER_OF_WORD(Movt) SH2_HANDLER_OF_WORD(CmpEq)
SH2_HANDLER_OF_WORD(CmpGe) SH2_HANDLER_OF_WORD(CmpGt) SH2_HANDLER_OF_WORD(CmpHi)
SH2_HANDLER_OF_WORD(CmpHs) SH2_HANDLER_OF_WORD(CmpPl) SH2_HANDLER_OF_WORD(CmpPz)
SH2_HANDLER_OF_WORD(CmpEqImmediate) SH2_HANDLER_OF_WORD(CmpStr) SH2_HANDLER_OF_WORD(ExtsB)
SH2_HANDLER_OF_WORD(ExtsW) SH2_HANDLER_OF_WORD(ExtuB) SH2_HANDLER_OF_WORD(ExtuW)
SH2_HANDLER_OF_WORD(SwapB) SH2_HANDLER_OF_WORD(SwapW) SH2_HANDLER_OF_WORD(Xtrct)
SH2_HANDLER_OF_WORD(Rotl) SH2_HANDLER_OF_WORD(Rotr) SH2_HANDLER_OF_WORD(Rotcl)
SH2_HANDLER_OF_WORD(Rotcr) SH2_HANDLER_OF_WORD(Shll) SH2_HANDLER_OF_WORD(Shlr)
SH2_HANDLER_OF_WORD(Shar) SH2_HANDLER_OF_WORD(Shll2) SH2_HANDLER_OF_WORD(Shll8)
SH2_HANDLER_OF_WORD(Shll16) SH2_HANDLER_OF_WORD(Shlr2) SH2_HANDLER_OF_WORD(Shlr8)
SH2_HANDLER_OF_WORD(Shlr16) SH2_HANDLER_OF_WORD(Clrmac) SH2_HANDLER_OF_WORD(MulL)
SH2_HANDLER_OF_WORD(MulsW) SH2_HANDLER_OF_WORD(MuluW) SH2_HANDLER_OF_WORD(DmulsL)
SH2_HANDLER_OF_WORD(DmuluL) SH2_HANDLER_OF_WORD(Div0s) SH2_HANDLER_OF_WORD(Div0u)
SH2_HANDLER_OF_WORD(Div1)

}  // namespace sh2_handler
