#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "m68k/addressing_modes.h"

// The opcode rule: which routine executes each of the 65,536 opcode words. Every word the
// MC68000 defines, with exactly the addressing modes it allows for that instruction, belongs
// to a routine of its instruction form; line 1010 and line 1111 have a routine each; every
// other word is invalid. A routine fixes every field of the word except those it reads at run
// time: the register of bits 2-0 (for modes 0-6 and the register-only forms), the displacement
// byte of a short branch, the data byte of MOVEQ and the vector of TRAP.
//
// The words of one routine are consecutive, except those of the invalid routine.

// The instruction forms, grouped by the family folder that supplies their handlers.
enum class M68kForm : uint8_t {
    // m68k/traps/: the frame's own instructions.
    Invalid,      // every word that is no instruction
    LineA,        // 0xA000-0xAFFF
    LineF,        // 0xF000-0xFFFF
    Illegal,      // 0x4AFC
    Trap,         // TRAP #n (n read at run time)
    Trapv,
    Chk,          // CHK.W ea,Dn: field Dn
    Nop,

    // m68k/control/: branches, jumps, compare and test, logic, bits, shifts, SR.
    OrImmediate,   // ORI #,ea: size, ea
    AndImmediate,  // ANDI #,ea
    EorImmediate,  // EORI #,ea
    CmpImmediate,  // CMPI #,ea
    OrToCcr,
    AndToCcr,
    EorToCcr,
    OrToSr,
    AndToSr,
    EorToSr,
    BitRegister,   // BTST/BCHG/BCLR/BSET Dn,ea: variant the operation, field Dn, ea; size Long
                   // for a Dn destination, Byte for memory
    BitImmediate,  // the same with #n: variant the operation, ea
    MoveFromSr,    // MOVE SR,ea: one routine per word (reg holds the ea register)
    MoveToCcr,     // MOVE ea,CCR
    MoveToSr,      // MOVE ea,SR
    Not,           // NOT: size, ea
    Tst,
    Tas,
    MoveToUsp,     // MOVE An,USP
    MoveFromUsp,   // MOVE USP,An
    Reset,
    Stop,
    Rte,
    Rts,
    Rtr,
    Jsr,           // JSR ea
    Jmp,           // JMP ea
    Scc,           // field the condition, ea
    Dbcc,          // field the condition
    Bcc,           // field the condition (0 BRA, 1 BSR); size Byte: 8-bit displacement in
                   // bits 7-0, Word: a displacement word follows
    OrToRegister,  // OR ea,Dn: field Dn, size, ea
    OrToMemory,    // OR Dn,ea
    AndToRegister,
    AndToMemory,
    Eor,           // EOR Dn,ea
    Cmp,           // CMP ea,Dn
    Cmpa,          // CMPA ea,An: field An, size Word or Long
    Cmpm,          // CMPM (Ay)+,(Ax)+: field Ax, size
    ShiftRegister, // ASd/LSd/ROXd/ROd Dy: field the count or count register, size, variant
                   // kind | left << 2 | count in register << 3
    ShiftMemory,   // the memory word forms: ea, variant kind | left << 2

    // m68k/move/: data movement.
    Move,              // MOVE: size, ea the source, destination, field its register
    Movea,             // MOVEA: size, ea, field An
    Lea,               // LEA ea,An: field An
    Pea,
    Moveq,             // field Dn (data byte read at run time)
    Swap,
    Ext,               // size Word (EXT.W) or Long (EXT.L)
    Exg,               // field Rx, variant 0 Dx,Dy; 1 Ax,Ay; 2 Dx,Ay
    Clr,               // size, ea
    MovemToMemory,     // MOVEM registers to memory: size, ea
    MovemToRegisters,  // MOVEM memory to registers: size, ea
    Movep,             // field Dn, variant opcode bits 7-6 (0 word and 1 long to the register,
                       // 2 word and 3 long to memory), size
    Link,
    Unlk,

    // m68k/arith/: arithmetic.
    AddToRegister,  // ADD ea,Dn: field Dn, size, ea
    AddToMemory,    // ADD Dn,ea
    SubToRegister,
    SubToMemory,
    Addi,           // ADDI #,ea: size, ea
    Subi,
    Addq,           // ADDQ #q,ea: field q (0 meaning 8), size, ea
    Subq,
    Addx,           // field Rx, size, variant 0 Dy,Dx; 1 -(Ay),-(Ax)
    Subx,
    Neg,            // size, ea
    Negx,
    Adda,           // field An, size Word or Long, ea
    Suba,
    Mulu,           // field Dn, ea
    Muls,
    Divu,
    Divs,
    Abcd,           // field Rx, variant 0 Dy,Dx; 1 -(Ay),-(Ax)
    Sbcd,
    Nbcd,           // ea

    Count,
};

enum class M68kFamily : uint8_t { Traps, Control, Move, Arith };

constexpr M68kFamily FamilyOf(M68kForm form) {
    if (form < M68kForm::OrImmediate)
        return M68kFamily::Traps;
    if (form < M68kForm::Move)
        return M68kFamily::Control;
    if (form < M68kForm::AddToRegister)
        return M68kFamily::Move;
    return M68kFamily::Arith;
}

// The fields a routine fixes. Equal routines are one routine; the struct is usable as a
// template argument, so a handler template receives its routine whole.
struct M68kRoutine {
    M68kForm form = M68kForm::Invalid;
    M68kSize size = M68kSize::Word;
    M68kEa ea = M68kEa::None;           // the operand of bits 5-0 (the source of MOVE, MOVEA)
    M68kEa destination = M68kEa::None;  // MOVE's destination (bits 11-6)
    uint8_t field = 0;                  // bits 11-9, or the condition of Bcc, DBcc, Scc
    uint8_t variant = 0;                // as the form says
    uint8_t reg = 0;                    // the ea register where the routine fixes it

    constexpr bool operator==(const M68kRoutine&) const = default;
};

namespace M68kRule {

constexpr M68kSize SizeOf(unsigned bits) { return M68kSize(bits); }

constexpr M68kRoutine Routine(M68kForm form, M68kSize size = M68kSize::Word,
                              M68kEa ea = M68kEa::None, uint8_t field = 0,
                              uint8_t variant = 0) {
    M68kRoutine routine;
    routine.form = form;
    routine.size = size;
    routine.ea = ea;
    routine.field = field;
    routine.variant = variant;
    return routine;
}

constexpr M68kRoutine Valid(bool valid, const M68kRoutine& routine) {
    return valid ? routine : M68kRoutine{};
}

// 0000: immediates, bit operations, MOVEP.
constexpr M68kRoutine Line0(unsigned word, unsigned field, M68kEa ea) {
    using enum M68kForm;
    unsigned bits76 = (word >> 6) & 3;
    unsigned mode = (word >> 3) & 7;
    if (word & 0x0100) {
        if (mode == 1)
            return Routine(Movep, bits76 & 1 ? M68kSize::Long : M68kSize::Word, M68kEa::None,
                           uint8_t(field), uint8_t(bits76));
        bool valid = bits76 == 0 ? IsData(ea) : IsDataAlterable(ea);
        return Valid(valid, Routine(BitRegister, ea == M68kEa::DataRegister ? M68kSize::Long : M68kSize::Byte,
                                    ea, uint8_t(field), uint8_t(bits76)));
    }
    if (field == 4) {
        bool valid = bits76 == 0 ? IsData(ea) && ea != M68kEa::Immediate : IsDataAlterable(ea);
        return Valid(valid, Routine(BitImmediate, ea == M68kEa::DataRegister ? M68kSize::Long : M68kSize::Byte,
                                    ea, 0, uint8_t(bits76)));
    }
    if (field == 7 || bits76 == 3)
        return {};
    constexpr M68kForm kForms[] = {OrImmediate, AndImmediate, Subi, Addi,
                                   Invalid,     EorImmediate, CmpImmediate};
    M68kForm form = kForms[field];
    if (ea == M68kEa::Immediate && (form == OrImmediate || form == AndImmediate || form == EorImmediate)) {
        if (bits76 == 2)
            return {};
        constexpr M68kForm kCcr[] = {OrToCcr, AndToCcr, Invalid, Invalid, Invalid, EorToCcr};
        constexpr M68kForm kSr[] = {OrToSr, AndToSr, Invalid, Invalid, Invalid, EorToSr};
        return Routine(bits76 == 0 ? kCcr[field] : kSr[field]);
    }
    return Valid(IsDataAlterable(ea), Routine(form, SizeOf(bits76), ea));
}

// 0001, 0010, 0011: MOVE and MOVEA.
constexpr M68kRoutine LineMove(unsigned word, M68kSize size, M68kEa source) {
    unsigned destinationReg = (word >> 9) & 7;
    unsigned destinationMode = (word >> 6) & 7;
    if (source == M68kEa::None)
        return {};
    if (size == M68kSize::Byte && source == M68kEa::AddressRegister)
        return {};
    if (destinationMode == 1) {
        if (size == M68kSize::Byte)
            return {};
        return Routine(M68kForm::Movea, size, source, uint8_t(destinationReg));
    }
    M68kEa destination = EaOf(destinationMode, destinationReg);
    if (!IsDataAlterable(destination))
        return {};
    M68kRoutine routine = Routine(M68kForm::Move, size, source, HasRegister(destination) ? uint8_t(destinationReg) : 0);
    routine.destination = destination;
    return routine;
}

// 0100 1110 01xx xxxx: TRAP, LINK, UNLK, MOVE USP and the single words.
constexpr M68kRoutine LineSystem(unsigned word) {
    using enum M68kForm;
    switch ((word >> 3) & 7) {
    case 0:
    case 1: return Routine(Trap);
    case 2: return Routine(Link);
    case 3: return Routine(Unlk);
    case 4: return Routine(MoveToUsp);
    case 5: return Routine(MoveFromUsp);
    case 6: {
        constexpr M68kForm kForms[] = {Reset, Nop, Stop, Rte, Invalid, Rts, Trapv, Rtr};
        return Routine(kForms[word & 7]);
    }
    default: return {};
    }
}

// 0100: miscellaneous.
constexpr M68kRoutine Line4(unsigned word, unsigned field, M68kEa ea) {
    using enum M68kForm;
    unsigned bits76 = (word >> 6) & 3;
    unsigned mode = (word >> 3) & 7;
    if (word & 0x0100) {
        if (bits76 == 3)
            return Valid(IsControl(ea), Routine(Lea, M68kSize::Long, ea, uint8_t(field)));
        if (bits76 == 2)
            return Valid(IsData(ea), Routine(Chk, M68kSize::Word, ea, uint8_t(field)));
        return {};
    }
    M68kSize size = SizeOf(bits76);
    switch (field) {
    case 0:
        if (bits76 == 3) {
            M68kRoutine routine = Routine(MoveFromSr, M68kSize::Word, ea);
            routine.reg = uint8_t(word & 7);
            return Valid(IsDataAlterable(ea), routine);
        }
        return Valid(IsDataAlterable(ea), Routine(Negx, size, ea));
    case 1: return Valid(bits76 != 3 && IsDataAlterable(ea), Routine(Clr, size, ea));
    case 2:
        if (bits76 == 3)
            return Valid(IsData(ea), Routine(MoveToCcr, M68kSize::Word, ea));
        return Valid(IsDataAlterable(ea), Routine(Neg, size, ea));
    case 3:
        if (bits76 == 3)
            return Valid(IsData(ea), Routine(MoveToSr, M68kSize::Word, ea));
        return Valid(IsDataAlterable(ea), Routine(Not, size, ea));
    case 4:
        if (bits76 == 0)
            return Valid(IsDataAlterable(ea), Routine(Nbcd, M68kSize::Byte, ea));
        if (bits76 == 1) {
            if (mode == 0)
                return Routine(Swap, M68kSize::Long);
            return Valid(IsControl(ea), Routine(Pea, M68kSize::Long, ea));
        }
        if (mode == 0)
            return Routine(Ext, bits76 == 2 ? M68kSize::Word : M68kSize::Long);
        return Valid(IsControlAlterable(ea) || ea == M68kEa::PreDecrement,
                     Routine(MovemToMemory, bits76 == 2 ? M68kSize::Word : M68kSize::Long, ea));
    case 5:
        if (bits76 == 3) {
            if (word == 0x4AFC)
                return Routine(Illegal);
            return Valid(IsDataAlterable(ea), Routine(Tas, M68kSize::Byte, ea));
        }
        return Valid(IsDataAlterable(ea), Routine(Tst, size, ea));
    case 6:
        if (bits76 < 2)
            return {};
        return Valid(IsControl(ea) || ea == M68kEa::PostIncrement,
                     Routine(MovemToRegisters, bits76 == 2 ? M68kSize::Word : M68kSize::Long, ea));
    default:
        if (bits76 == 1)
            return LineSystem(word);
        if (bits76 == 2)
            return Valid(IsControl(ea), Routine(Jsr, M68kSize::Long, ea));
        if (bits76 == 3)
            return Valid(IsControl(ea), Routine(Jmp, M68kSize::Long, ea));
        return {};
    }
}

// 0101: ADDQ, SUBQ, Scc, DBcc.
constexpr M68kRoutine Line5(unsigned word, unsigned field, M68kEa ea) {
    unsigned bits76 = (word >> 6) & 3;
    uint8_t condition = uint8_t((word >> 8) & 15);
    if (bits76 == 3) {
        if (ea == M68kEa::AddressRegister)
            return Routine(M68kForm::Dbcc, M68kSize::Word, M68kEa::None, condition);
        return Valid(IsDataAlterable(ea), Routine(M68kForm::Scc, M68kSize::Byte, ea, condition));
    }
    M68kSize size = SizeOf(bits76);
    bool valid = IsAlterable(ea) && !(size == M68kSize::Byte && ea == M68kEa::AddressRegister);
    return Valid(valid, Routine(word & 0x0100 ? M68kForm::Subq : M68kForm::Addq, size, ea, uint8_t(field)));
}

struct LogicForms {
    M68kForm toRegister, toMemory;
};

// OR ea,Dn and Dn,ea (line 8), AND (line C): the opmode in bits 8-6.
constexpr M68kRoutine Logic(LogicForms forms, unsigned opmode, unsigned field, M68kEa ea) {
    if (opmode < 3)
        return Valid(IsData(ea), Routine(forms.toRegister, SizeOf(opmode), ea, uint8_t(field)));
    return Valid(IsMemoryAlterable(ea), Routine(forms.toMemory, SizeOf(opmode - 4), ea, uint8_t(field)));
}

// The register pair forms ABCD, SBCD, ADDX, SUBX: bit 3 chooses -(Ay),-(Ax).
constexpr M68kRoutine RegisterPair(M68kForm form, M68kSize size, unsigned word, unsigned field) {
    return Routine(form, size, M68kEa::None, uint8_t(field), uint8_t((word >> 3) & 1));
}

// 1000: OR, DIVU, DIVS, SBCD.
constexpr M68kRoutine Line8(unsigned word, unsigned field, M68kEa ea) {
    unsigned opmode = (word >> 6) & 7;
    unsigned mode = (word >> 3) & 7;
    if (opmode == 3 || opmode == 7)
        return Valid(IsData(ea), Routine(opmode == 3 ? M68kForm::Divu : M68kForm::Divs, M68kSize::Word, ea, uint8_t(field)));
    if (opmode >= 4 && mode < 2)
        return opmode == 4 ? RegisterPair(M68kForm::Sbcd, M68kSize::Byte, word, field) : M68kRoutine{};
    return Logic({M68kForm::OrToRegister, M68kForm::OrToMemory}, opmode, field, ea);
}

// 1100: AND, MULU, MULS, ABCD, EXG.
constexpr M68kRoutine LineC(unsigned word, unsigned field, M68kEa ea) {
    unsigned opmode = (word >> 6) & 7;
    unsigned mode = (word >> 3) & 7;
    if (opmode == 3 || opmode == 7)
        return Valid(IsData(ea), Routine(opmode == 3 ? M68kForm::Mulu : M68kForm::Muls, M68kSize::Word, ea, uint8_t(field)));
    if (opmode >= 4 && mode < 2) {
        if (opmode == 4)
            return RegisterPair(M68kForm::Abcd, M68kSize::Byte, word, field);
        if (opmode == 5)
            return Routine(M68kForm::Exg, M68kSize::Long, M68kEa::None, uint8_t(field), uint8_t(mode));
        if (mode == 1)
            return Routine(M68kForm::Exg, M68kSize::Long, M68kEa::None, uint8_t(field), 2);
        return {};
    }
    return Logic({M68kForm::AndToRegister, M68kForm::AndToMemory}, opmode, field, ea);
}

struct AddSubForms {
    M68kForm toRegister, toMemory, extended, address;
};

// 1001 SUB, 1101 ADD: ea,Dn; Dn,ea; the X forms; the A forms.
constexpr M68kRoutine AddSub(AddSubForms forms, unsigned word, unsigned field, M68kEa ea) {
    unsigned opmode = (word >> 6) & 7;
    unsigned mode = (word >> 3) & 7;
    if (opmode == 3 || opmode == 7)
        return Valid(IsMode(ea), Routine(forms.address, opmode == 3 ? M68kSize::Word : M68kSize::Long, ea, uint8_t(field)));
    if (opmode < 3) {
        bool valid = IsMode(ea) && !(opmode == 0 && ea == M68kEa::AddressRegister);
        return Valid(valid, Routine(forms.toRegister, SizeOf(opmode), ea, uint8_t(field)));
    }
    if (mode < 2)
        return RegisterPair(forms.extended, SizeOf(opmode - 4), word, field);
    return Valid(IsMemoryAlterable(ea), Routine(forms.toMemory, SizeOf(opmode - 4), ea, uint8_t(field)));
}

// 1011: CMP, CMPA, CMPM, EOR.
constexpr M68kRoutine LineB(unsigned word, unsigned field, M68kEa ea) {
    unsigned opmode = (word >> 6) & 7;
    if (opmode == 3 || opmode == 7)
        return Valid(IsMode(ea), Routine(M68kForm::Cmpa, opmode == 3 ? M68kSize::Word : M68kSize::Long, ea, uint8_t(field)));
    if (opmode < 3) {
        bool valid = IsMode(ea) && !(opmode == 0 && ea == M68kEa::AddressRegister);
        return Valid(valid, Routine(M68kForm::Cmp, SizeOf(opmode), ea, uint8_t(field)));
    }
    M68kSize size = SizeOf(opmode - 4);
    if (ea == M68kEa::AddressRegister)
        return Routine(M68kForm::Cmpm, size, M68kEa::None, uint8_t(field));
    return Valid(IsDataAlterable(ea), Routine(M68kForm::Eor, size, ea, uint8_t(field)));
}

// 1110: shifts and rotates.
constexpr M68kRoutine LineE(unsigned word, unsigned field, M68kEa ea) {
    unsigned bits76 = (word >> 6) & 3;
    unsigned left = (word >> 8) & 1;
    if (bits76 == 3) {
        if (word & 0x0800)
            return {};
        unsigned kind = (word >> 9) & 3;
        return Valid(IsMemoryAlterable(ea), Routine(M68kForm::ShiftMemory, M68kSize::Word, ea, 0, uint8_t(kind | left << 2)));
    }
    unsigned kind = (word >> 3) & 3;
    unsigned countInRegister = (word >> 5) & 1;
    return Routine(M68kForm::ShiftRegister, SizeOf(bits76), M68kEa::None, uint8_t(field),
                   uint8_t(kind | left << 2 | countInRegister << 3));
}

}  // namespace M68kRule

// The routine of an opcode word.
constexpr M68kRoutine ClassifyOpcode(uint16_t opcode) {
    using namespace M68kRule;
    unsigned word = opcode;
    unsigned field = (word >> 9) & 7;
    M68kEa ea = EaOf((word >> 3) & 7, word & 7);
    switch (word >> 12) {
    case 0x0: return Line0(word, field, ea);
    case 0x1: return LineMove(word, M68kSize::Byte, ea);
    case 0x2: return LineMove(word, M68kSize::Long, ea);
    case 0x3: return LineMove(word, M68kSize::Word, ea);
    case 0x4: return Line4(word, field, ea);
    case 0x5: return Line5(word, field, ea);
    case 0x6: {
        M68kSize size = (word & 0xFF) == 0 ? M68kSize::Word : M68kSize::Byte;
        return Routine(M68kForm::Bcc, size, M68kEa::None, uint8_t((word >> 8) & 15));
    }
    case 0x7: return Valid(!(word & 0x0100), Routine(M68kForm::Moveq, M68kSize::Long, M68kEa::None, uint8_t(field)));
    case 0x8: return Line8(word, field, ea);
    case 0x9: return AddSub({M68kForm::SubToRegister, M68kForm::SubToMemory, M68kForm::Subx, M68kForm::Suba}, word, field, ea);
    case 0xA: return Routine(M68kForm::LineA);
    case 0xB: return LineB(word, field, ea);
    case 0xC: return LineC(word, field, ea);
    case 0xD: return AddSub({M68kForm::AddToRegister, M68kForm::AddToMemory, M68kForm::Addx, M68kForm::Adda}, word, field, ea);
    case 0xE: return LineE(word, field, ea);
    default: return Routine(M68kForm::LineF);
    }
}

// The routines of one form, each with its first opcode word, in rising word order.
struct M68kFormRoutine {
    M68kRoutine routine;
    uint16_t firstWord;
};

namespace M68kRule {

// The lines (opcode bits 15-12) that hold a form's words.
struct LineRange {
    unsigned first, last;
};

constexpr LineRange LinesOf(M68kForm form) {
    using enum M68kForm;
    switch (form) {
    case OrImmediate: case AndImmediate: case EorImmediate: case CmpImmediate: case OrToCcr:
    case AndToCcr: case EorToCcr: case OrToSr: case AndToSr: case EorToSr: case BitRegister:
    case BitImmediate: case Movep: case Addi: case Subi:
        return {0, 0};
    case Move: return {1, 3};
    case Movea: return {2, 3};
    case Scc: case Dbcc: case Addq: case Subq: return {5, 5};
    case Bcc: return {6, 6};
    case Moveq: return {7, 7};
    case OrToRegister: case OrToMemory: case Divu: case Divs: case Sbcd: return {8, 8};
    case SubToRegister: case SubToMemory: case Subx: case Suba: return {9, 9};
    case LineA: return {10, 10};
    case Cmp: case Cmpa: case Cmpm: case Eor: return {11, 11};
    case AndToRegister: case AndToMemory: case Mulu: case Muls: case Abcd: case Exg: return {12, 12};
    case AddToRegister: case AddToMemory: case Addx: case Adda: return {13, 13};
    case ShiftRegister: case ShiftMemory: return {14, 14};
    case LineF: return {15, 15};
    case Invalid: return {0, 15};
    default: return {4, 4};
    }
}

inline constexpr size_t kMaxFormRoutines = 2048;

struct FormScan {
    std::array<M68kFormRoutine, kMaxFormRoutines> routines{};
    size_t count = 0;
};

constexpr FormScan ScanForm(M68kForm form) {
    FormScan scan;
    M68kRoutine previous;
    bool hasPrevious = false;
    LineRange lines = LinesOf(form);
    for (unsigned word32 = lines.first << 12; word32 < (lines.last + 1) << 12; ++word32) {
        uint16_t word = uint16_t(word32);
        M68kRoutine routine = ClassifyOpcode(word);
        if (routine.form != form) {
            hasPrevious = false;
            continue;
        }
        if (hasPrevious && routine == previous)
            continue;
        scan.routines[scan.count++] = {routine, word};
        previous = routine;
        hasPrevious = true;
    }
    return scan;
}

template <M68kForm F>
inline constexpr FormScan kFormScan = ScanForm(F);

}  // namespace M68kRule

template <M68kForm F>
inline constexpr auto kFormRoutines = [] {
    constexpr const M68kRule::FormScan& scan = M68kRule::kFormScan<F>;
    std::array<M68kFormRoutine, scan.count> routines{};
    for (size_t i = 0; i < scan.count; ++i)
        routines[i] = scan.routines[i];
    return routines;
}();
