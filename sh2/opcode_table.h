#pragma once

#include <array>
#include <cstdint>

class Sh2Processor;

// One instruction of the interpreter's table: the bits the encoding fixes (mask) and their
// values (match), how the disassembler prints the operands (format 0-12, see
// disassembler.cpp), the handler that executes the instruction and its printf-style
// mnemonic text.
struct Sh2OpcodeEntry {
    using Handler = void (*)(Sh2Processor*, uint32_t op);

    uint16_t mask;
    uint16_t match;
    uint32_t format;
    Handler handler;
    const char* text;

    bool Fits(uint32_t word) const { return (word & mask) == match; }
};

// Operand formats of the interpreter table, named for what they print.
enum Sh2OperandFormat : uint32_t {
    kSh2NoOperand = 0,           // NOP, RTE, ...
    kSh2RegisterN = 1,           // Rn in bits 8-11: shifts, CMP/PL, DT, MOVT, STC, STS, TAS.B
    kSh2SourceRegister = 2,      // Rm in bits 8-11: LDC, LDS, JMP, JSR, BRAF, BSRF
    kSh2TwoRegisters = 3,        // Rm (bits 4-7), Rn (bits 8-11)
    kSh2LoadDisp4ToR0 = 4,       // MOV.B/W @(disp, Rm), R0
    kSh2StoreR0Disp4 = 5,        // MOV.B/W R0, @(disp, Rn)
    kSh2StoreLongDisp4 = 6,      // MOV.L Rm, @(disp, Rn)
    kSh2Disp8 = 7,               // BF, BT, BF/S, BT/S, GBR moves, MOVA
    kSh2Disp12 = 8,              // BRA, BSR
    kSh2PcRelativeLoad = 9,      // MOV.W/L @(disp, PC), Rn
    kSh2Immediate8 = 10,         // #imm with R0 or @(R0, GBR), TRAPA
    kSh2ImmediateToRegister = 11,// ADD #imm, Rn and MOV #imm, Rn
    kSh2LoadLongDisp4 = 12,      // MOV.L @(disp, Rm), Rn
};

inline constexpr int kSh2OpcodeCount = 142;

// The 142 instructions of the SH-2, in table order; no two records fit the same word. A view of
// the instruction table (sh2/instruction_table.h).
extern const std::array<Sh2OpcodeEntry, kSh2OpcodeCount> Sh2OpcodeTable;

// What a word without an instruction decodes to: it runs Sh2Processor::InvalidOpcode.
extern const Sh2OpcodeEntry kSh2InvalidOpcodeEntry;

// The first record of Sh2OpcodeTable that fits the word, or kSh2InvalidOpcodeEntry.
const Sh2OpcodeEntry& FindSh2OpcodeEntry(uint32_t word);

// The interpreter's dispatch table: the handler of each of the 65,536 words, and past them
// that of the mark a fast step fetches in place of a delay slot. A fixed array, so that the
// step reaches it by address alone; BuildSh2HandlerTable fills it once (each processor's
// construction calls it).
inline constexpr uint32_t kSh2DelaySlotMark = 0x10000;
extern Sh2OpcodeEntry::Handler gSh2HandlerOf[kSh2DelaySlotMark + 1];
void BuildSh2HandlerTable();

// Fills a 65,536-entry decode table (entry w is FindSh2OpcodeEntry(w)) and traces how many
// words have an instruction.
void BuildSh2DecodeTable(Sh2OpcodeEntry* decode);
