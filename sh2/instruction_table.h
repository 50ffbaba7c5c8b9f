#pragma once
// The SH-2's instructions in one table: one named record per instruction with its encoding,
// what the interpreter runs for it, the recompiler's template for it, its data access and what
// it reads and sets. The interpreter's table (Sh2OpcodeTable) and the recompiler's records
// (Sh2RecompilerOpcodeTable) are views of it, and the translators ask it by name.
//
// To give instructions a new property: add a flag below (or a field to Sh2Instruction), mark
// the records that have it in instruction_table.cpp, and, where the templates show the
// property, check it in CheckSh2InstructionTable (template_table.cpp), which runs before main.
#include <cstdint>

#include "sh2/opcode_table.h"
#include "sh2/template_index.h"
#include "sh2/template_table.h"

// Each instruction's name, in template order: the value of a name is its record number in
// Sh2RecompilerOpcodeTable and the number of its template, and gSh2TemplateIndex holds it for
// every word. None (142) stands for a word without an instruction.
enum class Sh2Op : uint8_t {
    Clrt, Clrmac, Div0u, Nop, Rte, Rts, Sett, Sleep,
    CmpPl, CmpPz, Dt, Movt, Rotl, Rotr, Rotcl, Rotcr, Shal, Shar, Shll, Shlr,
    Shll2, Shlr2, Shll8, Shlr8, Shll16, Shlr16,
    StcSr, StcGbr, StcVbr, StsMach, StsMacl, StsPr, TasB,
    StcLSr, StcLGbr, StcLVbr, StsLMach, StsLMacl, StsLPr,
    LdcSr, LdcGbr, LdcVbr, LdsMach, LdsMacl, LdsPr, Jmp, Jsr,
    LdcLSr, LdcLGbr, LdcLVbr, LdsLMach, LdsLMacl, LdsLPr, Braf, Bsrf,
    Add, Addc, Addv, And, CmpEq, CmpHs, CmpGe, CmpHi, CmpGt, CmpStr, Div1, Div0s, DmulsL, DmuluL,
    ExtsB, ExtsW, ExtuB, ExtuW, Mov, MulL, MulsW, MuluW, Neg, Negc, Not, Or, Sub, Subc, Subv,
    SwapB, SwapW, Tst, Xor, Xtrct,
    MovBStore, MovWStore, MovLStore, MovBLoad, MovWLoad, MovLLoad, MacL, MacW,
    MovBLoadPostIncrement, MovWLoadPostIncrement, MovLLoadPostIncrement,
    MovBStorePreDecrement, MovWStorePreDecrement, MovLStorePreDecrement,
    MovBStoreR0Indexed, MovWStoreR0Indexed, MovLStoreR0Indexed,
    MovBLoadR0Indexed, MovWLoadR0Indexed, MovLLoadR0Indexed,
    MovBLoadDisplacement, MovWLoadDisplacement, MovBStoreDisplacement, MovWStoreDisplacement,
    MovLStoreDisplacement, MovLLoadDisplacement,
    MovBStoreGbr, MovWStoreGbr, MovLStoreGbr, MovBLoadGbr, MovWLoadGbr, MovLLoadGbr, Mova,
    Bf, BfS, Bt, BtS, Bra, Bsr, MovWLoadPcRelative, MovLLoadPcRelative,
    AndByte, OrByte, TstByte, XorByte, AndImmediate, CmpEqImmediate, OrImmediate, TstImmediate,
    XorImmediate, Trapa, AddImmediate, MovImmediate,
    None,
};
inline constexpr int kSh2InstructionCount = 142;
static_assert(int(Sh2Op::None) == kSh2InstructionCount && kSh2InstructionCount == kSh2RecompilerOpcodeCount &&
              kSh2InstructionCount == kSh2OpcodeCount);

// How an instruction reaches memory. Its register is Rn (bits 8-11) or Rm (bits 4-7), as the
// access says; Several stands for the instructions with more than one access (MAC's two
// operands, RTE's two pops, TRAPA's two pushes and its vector).
enum class Sh2Addressing : uint8_t {
    None,
    Indirect,       // @R
    PostIncrement,  // @R+
    PreDecrement,   // @-R
    IndexedR0,      // @(R0, R)
    Displacement,   // @(disp, R), the 4-bit displacement times the size
    Gbr,            // @(disp, GBR), the 8-bit displacement times the size
    IndexedGbr,     // @(R0, GBR)
    PcRelative,     // @(disp, PC)
    Several,
};

struct Sh2Access {
    uint8_t bytes = 0;  // 1, 2 or 4; 0 without a data access
    Sh2Addressing mode = Sh2Addressing::None;
    bool isBaseRn = false;  // the address register is Rn, else Rm (or none)
};

// What an instruction does besides its registers, as flags.
enum Sh2Property : uint16_t {
    kSh2Loads = 1 << 0,
    kSh2Stores = 1 << 1,       // calls the store routines (so may reach a device or code)
    kSh2ReadsPc = 1 << 2,      // PC-relative operands, branch targets, return addresses, TRAPA, SLEEP
    kSh2ReadsT = 1 << 3,       // T, or SR whole (which holds it)
    kSh2SetsT = 1 << 4,        // T, or SR whole
    kSh2CountsItself = 1 << 5, // SLEEP: adds its own cycle and leaves the block
    kSh2MayLoop = 1 << 6,      // may sit in a loop the recompiler keeps in registers
    kSh2MaySitInLoopSlot = 1 << 7,  // may sit in such a loop's BRA delay slot
};

// How an instruction uses a register field: reads come before writes.
enum Sh2Use : uint8_t { kSh2Unused = 0, kSh2Read = 1, kSh2Write = 2, kSh2ReadWrite = 3 };

// What it reads and writes of Rn, Rm, R0, MACL and MACH; given for the instructions that may
// sit in a kept loop, which keeps the fields they use in host registers.
struct Sh2RegisterUses {
    Sh2Use n = kSh2Unused, m = kSh2Unused, r0 = kSh2Unused, macl = kSh2Unused, mach = kSh2Unused;
};

struct Sh2Instruction {
    Sh2Op op;
    uint16_t mask;   // the bits the encoding fixes
    uint16_t match;  // their values
    // The interpreter's side: the disassembler's operand format, the handler and the text.
    Sh2OperandFormat format;
    Sh2OpcodeEntry::Handler handler;
    const char* text;
    // The recompiler's side: its operand format, its text, what its displacement is scaled by
    // and what the translator appends after its template.
    Sh2RecompilerFormat templateFormat;
    const char* templateText;
    uint8_t scale;
    uint8_t kind;  // Sh2TemplateKind
    Sh2Access access;
    uint16_t properties;
    Sh2RegisterUses uses;

    bool Has(Sh2Property property) const { return (properties & property) != 0; }
    bool Stores() const { return Has(kSh2Stores); }
    bool ReadsPc() const { return Has(kSh2ReadsPc); }
    bool ReadsT() const { return Has(kSh2ReadsT); }
    bool SetsT() const { return Has(kSh2SetsT); }
    bool MayLoop() const { return Has(kSh2MayLoop); }
    bool MaySitInLoopSlot() const { return Has(kSh2MaySitInLoopSlot); }
    bool HasAccess() const { return access.bytes != 0; }
    // Whether the generated code must have the cycle count in the register file before it.
    bool NeedsCycles() const { return Has(kSh2Stores) || Has(kSh2CountsItself); }
};

// The records in template order, then None's.
extern const Sh2Instruction gSh2Instructions[kSh2InstructionCount + 1];

inline const Sh2Instruction& Sh2InstructionOf(Sh2Op op) { return gSh2Instructions[int(op)]; }
// From gSh2TemplateIndex, which BuildSh2TemplateIndex fills before any translation.
inline Sh2Op Sh2OpOf(uint32_t word) { return Sh2Op(gSh2TemplateIndex[word & 0xFFFF]); }
inline const Sh2Instruction& Sh2InstructionOfWord(uint32_t word) { return Sh2InstructionOf(Sh2OpOf(word)); }
