#pragma once

#include <cstdint>

#include "m68k/addressing_modes.h"

// Instruction timing shared by the handler families, in 68000 clock periods.

// Operand time: what an addressing mode adds to an instruction, by size (byte and word share
// a column). Register operands add nothing; an immediate source adds the #imm row.
//
//   mode        byte/word  long        mode        byte/word  long
//   Dn, An          0        0         abs.W           8       12
//   (An)            4        8         abs.L          12       16
//   (An)+           4        8         d16(PC)         8       12
//   -(An)           6       10         d8(PC,Xn)      10       14
//   d16(An)         8       12         #imm            4        8
//   d8(An,Xn)      10       14
constexpr int32_t OperandTime(M68kSize size, M68kEa ea) {
    constexpr int32_t kShort[] = {0, 0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4, 0};
    constexpr int32_t kLong[] = {0, 0, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8, 0};
    return size == M68kSize::Long ? kLong[unsigned(ea)] : kShort[unsigned(ea)];
}

template <M68kSize S, M68kEa E> inline constexpr int32_t kOperandTime = OperandTime(S, E);

// The one-operand read-modify-write and clear forms (CLR, NEG, NEGX, NOT): Dn 4 (byte, word)
// or 6 (long); memory 8 or 12 plus the operand time.
constexpr int32_t SingleOperandTime(M68kSize size, M68kEa ea) {
    bool isLong = size == M68kSize::Long;
    if (ea == M68kEa::DataRegister)
        return isLong ? 6 : 4;
    return (isLong ? 12 : 8) + OperandTime(size, ea);
}

// OR, AND, ADD, SUB and CMP with a register or memory operand and a data register charge by
// the kind of operand alone, without its operand time, so every memory mode costs the same:
//   form     size   Dn  An  memory  #imm
//   ea,Dn    b/w     4   8     8      8     (An: word only, and not for OR and AND)
//   ea,Dn    long    8   8    12     14     (CMP.L An,Dn: 14)
//   Dn,ea    b/w     -   -     8      -     (not CMP)
//   Dn,ea    long    -   -    12      -
constexpr int32_t ToRegisterTime(M68kSize size, M68kEa ea) {
    bool isLong = size == M68kSize::Long;
    switch (ea) {
    case M68kEa::DataRegister: return isLong ? 8 : 4;
    case M68kEa::AddressRegister: return 8;
    case M68kEa::Immediate: return isLong ? 14 : 8;
    default: return isLong ? 12 : 8;
    }
}

constexpr int32_t ToMemoryTime(M68kSize size) { return size == M68kSize::Long ? 12 : 8; }

// ORI, EORI, ADDI and SUBI: 8 (byte, word) or 16 (long) plus the destination's operand time.
constexpr int32_t ImmediateTime(M68kSize size, M68kEa ea) {
    return (size == M68kSize::Long ? 16 : 8) + OperandTime(size, ea);
}

// The instructions with one time per control mode and no separate operand time (JMP, JSR,
// LEA, PEA): the times for (An), d16(An), d8(An,Xn), abs.W, abs.L, d16(PC), d8(PC,Xn).
struct ControlModeTimes {
    int32_t indirect, displacement, indexed, absoluteShort, absoluteLong, pcDisplacement,
        pcIndexed;
};

constexpr int32_t ControlModeTime(const ControlModeTimes& times, M68kEa ea) {
    switch (ea) {
    case M68kEa::Indirect: return times.indirect;
    case M68kEa::Displacement: return times.displacement;
    case M68kEa::Indexed: return times.indexed;
    case M68kEa::AbsoluteShort: return times.absoluteShort;
    case M68kEa::AbsoluteLong: return times.absoluteLong;
    case M68kEa::PcDisplacement: return times.pcDisplacement;
    case M68kEa::PcIndexed: return times.pcIndexed;
    default: return 0;
    }
}

inline constexpr ControlModeTimes kJmpTimes{8, 10, 14, 10, 12, 10, 14};
inline constexpr ControlModeTimes kJsrTimes{16, 18, 22, 18, 20, 18, 22};
inline constexpr ControlModeTimes kLeaTimes{4, 8, 12, 8, 12, 8, 12};
inline constexpr ControlModeTimes kPeaTimes{12, 16, 20, 16, 20, 16, 20};

// Exception entries.
inline constexpr int32_t kExceptionEntryTime = 40;  // the common entry: illegal, CHK, zero divide, ...
inline constexpr int32_t kTrapTime = 34;
inline constexpr int32_t kTrapvTrapTime = 38;
inline constexpr int32_t kInterruptTime = 44;
