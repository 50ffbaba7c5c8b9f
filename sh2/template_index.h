#pragma once

#include <array>
#include <cstdint>

// The recompiler's instruction records, a view of the instruction table
// (sh2/instruction_table.h). Record i describes the instruction whose code template is
// template i; only the mask, the match value and the all-zero terminator are used to pick
// templates, the rest documents the operands.
struct Sh2RecompilerOpcode {
    uint32_t format;       // operand format, see Sh2RecompilerFormat
    const char* text;      // lower-case mnemonic format text
    uint16_t mask;
    uint16_t match;
    uint32_t scale;        // what the displacement is multiplied by (1 when none)
    void (*handler)();     // always EmptyHook
};

// Operand formats of the recompiler records; they follow the patch places the templates use.
enum Sh2RecompilerFormat : uint32_t {
    kSh2RecNoOperand = 0,
    kSh2RecRegisterN = 1,        // one register in bits 8-11
    kSh2RecTwoRegisters = 2,     // Rm in bits 4-7, Rn in bits 8-11
    kSh2RecDisp4R0 = 3,          // 4-bit displacement, register in bits 4-7, R0
    kSh2RecDisp4TwoRegisters = 4,
    kSh2RecGbrDisp8 = 5,
    kSh2RecPcDisp8 = 6,          // MOVA
    kSh2RecBranchDisp8 = 7,
    kSh2RecBranchDisp12 = 8,
    kSh2RecPcLoad = 9,           // 8-bit PC-relative displacement with Rn
    kSh2RecImmediate8 = 10,
    kSh2RecImmediateRegister = 11,
};

inline constexpr int kSh2RecompilerOpcodeCount = 142;

// The 142 records in template order, then the all-zero terminator that fits every word.
extern const std::array<Sh2RecompilerOpcode, kSh2RecompilerOpcodeCount + 1> Sh2RecompilerOpcodeTable;

// Template number of each instruction word (0-141), or 142 for a word without an instruction.
extern uint8_t gSh2TemplateIndex[0x10000];

extern "C" {
// Does nothing: the handler of every recompiler record and of the disabled log call.
void EmptyHook() noexcept;
}

// The first record whose (word AND mask) equals match; 142 (the terminator) when none fits.
int FindSh2TemplateIndex(uint32_t word);

// Fills gSh2TemplateIndex before any translation; later calls find it filled.
void BuildSh2TemplateIndex();
