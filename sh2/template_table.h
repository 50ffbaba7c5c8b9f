#pragma once

#include <cstdint>
#include <string>

struct CompiledBlock;
struct Sh2Instruction;

// The recompiler's code templates (templates.S): one piece of x86-64 code per instruction
// record of Sh2RecompilerOpcodeTable, and the glue pieces that join them into a block. Each
// piece is preceded by its 7-byte header:
//
//   offset  size  field
//   0       2     code length in bytes, little-endian
//   2       1     place 1: offset of the byte that receives bits 4-7 of the word times 4 (Rm)
//   3       1     place 2: offset of the byte that receives bits 8-11 times 4 (Rn)
//   4       1     place 3: offset of the byte that receives bits 0-3
//   5       1     place 4: offset of the byte that receives bits 0-7
//   6       1     place 5: offset of the 16-bit little-endian word that receives bits 0-11
//
// A place of 0 means the piece takes no such operand. Times 4, a register number is the
// displacement of that register in Sh2Registers, so a patched template addresses it directly.
struct Sh2TemplateHeader {
    uint8_t length[2];
    uint8_t places[5];
};
static_assert(sizeof(Sh2TemplateHeader) == 7);

inline constexpr int kSh2PlaceCount = 5;

// What the translator appends after a template (block_translator.cpp).
enum Sh2TemplateKind : uint8_t {
    kSh2KindPlain = 0,             // glue, and the block goes on
    kSh2KindBranch = 1,            // BF, BT: glue, an exit, the block ends
    kSh2KindDelayedByDisplacement = 2,  // BRA, BSR: glue, the delay slot, an exit
    kSh2KindDelayedConditional = 3,     // BF/S, BT/S, JMP
    kSh2KindDelayedByRegister = 4,      // RTE, RTS, JSR, BRAF, BSRF
    kSh2KindTrap = 5,              // TRAPA: glue, an exit, the block ends
    kSh2KindSystemTransfer = 255,  // STC, STS, LDC, LDS: never carries the interrupt test
};

constexpr bool IsDelayedBranch(uint8_t kind) {
    return kind == kSh2KindDelayedByDisplacement || kind == kSh2KindDelayedConditional ||
           kind == kSh2KindDelayedByRegister;
}
// The kinds whose block ends with an exit that takes the pending branch.
constexpr bool EndsWithExit(uint8_t kind) {
    return kind == kSh2KindBranch || kind == kSh2KindTrap || IsDelayedBranch(kind);
}

// One template as the translator uses it: its code and the fields of its header. A record
// without code stands for an instruction word that has no template.
struct Sh2Template {
    const uint8_t* code;
    const uint8_t* length;                  // the header's length field
    const uint8_t* places[kSh2PlaceCount];  // the header's place fields
    uint8_t kind;
    // Where the code holds the placeholder of the work RAM high lookup's address or of its
    // store map's (the 8 bytes of a movabs immediate), which the translator replaces
    // (templates.S, HIGH_RAM_LOOKUP and HIGH_RAM_STORE_MAP).
    static constexpr int kMaxLookupPlaces = 2;
    uint8_t lookupPlaceCount;
    uint16_t lookupPlaces[kMaxLookupPlaces];

    bool HasCode() const { return code != nullptr; }
    uint32_t Length() const { return code ? uint32_t(length[0] | length[1] << 8) : 0; }
    uint32_t Place(int index) const { return code ? *places[index] : 0; }
};

// Record i for record i of Sh2RecompilerOpcodeTable, record 142 without code.
inline constexpr int kSh2TemplateCount = 143;
extern Sh2Template gSh2Templates[kSh2TemplateCount];
// The same records in the form that keeps T in a host register (templates.S): the twin of
// each template that reads or sets T or SR or stores, every other one as it stands.
extern Sh2Template gSh2TemplateTwins[kSh2TemplateCount];

// The record in the form `keepsT` picks: the twins keep T in a host register from their
// prologue on, through every block they chain on to, writing it to SR only where SR is read
// whole and where they return, and make their stores into work RAM high in place. A
// recompiler uses one form for all of its blocks (Sh2Recompiler::switches.keepTInRegister). The two forms
// run alike; tests compare them.
const Sh2Template& Sh2TemplateOf(int record, bool keepsT);

// The glue pieces, in the order templates.S lists them.
enum class Sh2Glue {
    BlockPrologue,         // saves the host registers, pushes a pending word of 0, sets the base
    FirstInstructionGlue,  // cycles + 1, the interrupt test (leaving the block on a take), PC + 2
    InstructionGlue,       // PC + 2, cycles + 1
    BranchExit,            // with a pending branch: PC = the word, leave the block
    BlockEpilogue,         // drops the word, restores the host registers, returns
    DebugInstructionGlue,  // cycles + 1, DebugHookAndTakeInterrupt (leaving on a take), PC + 2
    DebugBranchGlue,       // DebugHook, PC + 2, cycles + 1
    SetPc,                 // PC = the immediate in its last 4 bytes
    AddCycles,             // cycles + the immediate in its last 4 bytes
    ChainTo,               // PC = an address, then on into its block as the epilogue goes
    JumpIfTClear,          // two-way exits: over the next ChainTo when T is clear,
    JumpIfTSet,            //   when T is set,
    JumpIfPending,         //   when a branch is pending
    InterruptTestGlue,     // FirstInstructionGlue's test alone: a take counts and leaves
    ClearPending,          // no branch pending (before a TRAPA, which sets none)
    LoopDeadline,          // a kept loop's reached deadline: leaves, or falls through when moved on
    EndInterruptTest,      // the test at the end of a block without a plain instruction, PC set
    PendingBranchPc,       // with a pending branch: PC = the word (the block goes on after)
    PendingIfTSet,         // BT/S before a direct exit: a branch pending when T is set,
    PendingIfTClear,       //   BF/S: when T is clear
    SetPr,                 // PR = the immediate in its last 4 bytes (BSR before a direct exit)
    PendingExit,           // BranchExit and the epilogue where a branch is surely pending
    TestedPendingExit,     //   and with EndInterruptTest between, at PC = the word
    InterruptTestAtGlue,   // InterruptTestGlue that sets PC = its immediate before a take
    TimerStepAtEntry,      // after the prologue: the timer's step at the block end that came in
    TimerStepAtCount,      //   the same at the count in eax (a kept run's way into its next block)
};
inline constexpr int kSh2GlueCount = 26;
// TimerStepAtEntry's room. Every slot holds the piece, and blocks are measured without it: a
// slot's code may take this much past kBlockCodeSize (block_cache.h).
inline constexpr uint32_t kSh2TimerStepAtEntryRoom = 40;
// Where ChainTo takes its immediates: the lookup entry's address (8 bytes) and the PC (4),
// twice (the way through the entry's, the deadline's); and where its link lies: the 32-bit
// displacement of a jmp, 0 while the exit is not linked.
inline constexpr uint32_t kSh2ChainEntryPlace = 25;
inline constexpr uint32_t kSh2ChainPcPlace = 19;
inline constexpr uint32_t kSh2ChainDeadlinePcPlace = 68;
inline constexpr uint32_t kSh2ChainLinkPlace = 12;
// Where InterruptTestAtGlue takes its PC (4 bytes).
inline constexpr uint32_t kSh2InterruptPcPlace = 18;

const Sh2Template& GluePiece(Sh2Glue glue, bool keepsT);

// The bytes a record's template or a glue piece is given in a block, in either form: a fixed
// room per piece, at least its code's length (the start-up build checks it). The translator
// measures blocks by these, so both forms, and pieces made shorter, end blocks at the same
// instructions.
uint32_t Sh2TemplateRoom(int record);
uint32_t Sh2GlueRoom(Sh2Glue glue);

// The largest room of an instruction template.
uint32_t LongestTemplateLength();

// Empty when what the instruction table (in template order) declares of each instruction agrees
// with its templates, else the first disagreement: whether it stores (its template calls a
// store routine), reads PC (its template reads the register file's PC or hands the register
// file to a run-time entry), reads or sets T (its template touches SR, and it has a twin that
// keeps T in a host register, as stores have too), and that its data access, loop and kind
// fit together. The start-up build runs it on gSh2Instructions.
std::string CheckSh2InstructionTable(const Sh2Instruction* instructions);

// Whether record `record`'s template needs the cycle count in the register file (a store can
// reach a device that reads it; SLEEP counts itself and leaves): what the instruction table
// declares (Sh2Instruction::NeedsCycles).
bool Sh2TemplateNeedsCycles(int record);

// Fills gSh2Templates and the glue records from the headers and assigns the kinds, then
// checks every header: each place a record's operands need is there and holds its
// placeholder, no other place is set, no place lies outside its code, and the code fits its
// room. Returns an empty text when all is well, else what is wrong. It runs once before main;
// the block cache will not start when it failed.
std::string BuildSh2TemplateTable();
// What the start-up build returned.
const std::string& Sh2TemplateTableError();

// Copies the template's code to `target` and patches it with the operand fields of `word` and
// the addresses of the work RAM high lookup and its store map; returns the number of bytes
// written (the template's length).
uint32_t CopyPatchedTemplate(const Sh2Template& piece, uint32_t word, uint8_t* target,
                             CompiledBlock* const* highRamLookup);
