#include "sh2/template_table.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "sh2/block_cache.h"
#include "sh2/instruction_table.h"
#include "sh2/memory_routines.h"
#include "sh2/sh2_registers.h"

// The header tables of templates.S: the headers of the 142 instruction templates in record
// order, and those of the glue pieces in Sh2Glue order; then the same for the twins that keep
// T in a host register.
extern "C" {
extern const uint8_t* const gSh2TemplateHeaders[];
extern const uint8_t* const gSh2TemplateHeadersEnd[];
extern const uint8_t* const gSh2GlueHeaders[];
extern const uint8_t* const gSh2GlueHeadersEnd[];
extern const uint8_t* const gSh2TemplateHeadersT[];
extern const uint8_t* const gSh2TemplateHeadersEndT[];
extern const uint8_t* const gSh2GlueHeadersT[];
extern const uint8_t* const gSh2GlueHeadersEndT[];
}

Sh2Template gSh2Templates[kSh2TemplateCount];
Sh2Template gSh2TemplateTwins[kSh2TemplateCount];

namespace {

Sh2Template gGluePieces[kSh2GlueCount];
Sh2Template gGlueTwins[kSh2GlueCount];

// The room each record's template takes in a block, in record order (the order of
// template_headers.inc), whichever form is used. Blocks are measured by these and not by the
// code, so a template may be made shorter without moving the instruction a long block ends at
// (and with it where an interrupt is taken); its code, in either form, must fit its room,
// which the start-up build checks. They are the lengths of the larger forms when the two
// were first made to end blocks alike.
constexpr uint32_t kTemplateRooms[kSh2TemplateCount] = {
    4, 8, 10, 0, 122, 14, 6, 67,  // clrt clrmac div0u nop rte rts sett sleep
    23, 23, 21, 9, 21, 21, 26, 26, 21, 21, 21, 21,  // cmp_pl cmp_pz dt movt rotl rotr rotcl rotcr shll shar shll shlr
    7, 7, 7, 7, 7, 7,  // shll2 shlr2 shll8 shlr8 shll16 shlr16
    21, 6, 6, 6, 6, 6, 142,  // stc_sr stc_gbr stc_vbr sts_mach sts_macl sts_pr tas_b
    123, 108, 108, 108, 108, 108,  // stc_l_sr stc_l_gbr stc_l_vbr sts_l_mach sts_l_macl sts_l_pr
    19, 6, 6, 6, 6, 6, 14, 23,  // ldc_sr ldc_gbr ldc_vbr lds_mach lds_macl lds_pr jmp jsr
    67, 54, 54, 54, 54, 54, 20, 25,  // ldc_l_sr ldc_l_gbr ldc_l_vbr lds_l_mach lds_l_macl lds_l_pr braf bsrf
    6, 32, 27, 6, 24, 24, 24, 24, 24, 40,  // add addc addv and cmp_eq cmp_hs cmp_ge cmp_hi cmp_gt cmp_str
    114, 45, 14, 14, 7, 7, 7, 7, 6,  // div1 div0s dmuls_l dmulu_l exts_b exts_w extu_b extu_w mov
    12, 14, 14, 8, 33, 8, 6, 6, 32, 27, 10, 9,  // mul_l muls_w mulu_w neg negc not or sub subc subv swap_b swap_w
    24, 6, 15,  // tst xor xtrct
    85, 93, 100,  // mov_Byte_store mov_Word_store mov_Long_store
    48, 52, 46, 221, 177,  // mov_Byte_load mov_Word_load mov_Long_load mac_l mac_w
    56, 60, 54,  // load_postincrement_Byte load_postincrement_Word load_postincrement_Long
    96, 104, 111,  // store_predecrement_Byte store_predecrement_Word store_predecrement_Long
    87, 95, 102,  // store_r0_indexed_Byte store_r0_indexed_Word store_r0_indexed_Long
    50, 54, 48,  // load_r0_indexed_Byte load_r0_indexed_Word load_r0_indexed_Long
    55, 59,  // mov_Byte_load_displacement mov_Word_load_displacement
    92, 100,  // mov_Byte_store_displacement mov_Word_store_displacement
    108, 54,  // mov_Long_store_displacement mov_Long_load_displacement
    92, 100, 107,  // store_gbr_Byte store_gbr_Word store_gbr_Long
    55, 59, 53,  // load_gbr_Byte load_gbr_Word load_gbr_Long
    19, 40, 40, 40, 40, 28, 37,  // mova bf bf_s bt bt bra bsr
    63, 60,  // mov_Word_load_pc_relative mov_Long_load_pc_relative
    140, 140, 69, 140,  // and_b or_b tst_b xor_b
    7, 25, 7, 25, 7,  // and_immediate cmp_eq_immediate or_immediate tst_immediate xor_immediate
    286, 8, 8,  // trapa add_immediate mov_immediate
    0,  // the record without code
};
// The same for the glue pieces, in Sh2Glue order.
constexpr uint32_t kGlueRooms[kSh2GlueCount] = {
    20, 75, 8, 139, 122,  // BlockPrologue FirstInstructionGlue InstructionGlue BranchExit BlockEpilogue
    68, 46, 7, 7, 112,    // DebugInstructionGlue DebugBranchGlue SetPc AddCycles ChainTo
    9, 9, 7, 75, 8,       // JumpIfTClear JumpIfTSet JumpIfPending InterruptTestGlue ClearPending
    40, 75, 13, 10, 13,   // LoopDeadline EndInterruptTest PendingBranchPc PendingIfTSet PendingIfTClear
    7, 139, 210, 75,      // SetPr PendingExit TestedPendingExit InterruptTestAtGlue
    kSh2TimerStepAtEntryRoom, 32,  // TimerStepAtEntry TimerStepAtCount
};
constexpr uint32_t kLongestTemplateRoom = *std::max_element(std::begin(kTemplateRooms), std::end(kTemplateRooms));

// The placeholder each place holds in the unpatched code.
constexpr uint8_t kRmPlaceholder = 0x74;
constexpr uint8_t kRnPlaceholder = 0x78;
constexpr uint8_t kDisplacement4Placeholder = 0x7B;
constexpr uint8_t kField8Placeholder = 0x7A;
constexpr uint16_t kDisplacement12Placeholder = 0x0A5C;

// Places as bits: bit i - 1 for place i.
constexpr unsigned kRm = 1, kRn = 2, kD4 = 4, kD8 = 8, kD12 = 16;

// The places a template's operands need, by its operand format.
unsigned PlacesOf(Sh2RecompilerFormat format) {
    switch (format) {
    case kSh2RecNoOperand: return 0;
    case kSh2RecRegisterN: return kRn;
    case kSh2RecTwoRegisters: return kRm | kRn;
    case kSh2RecDisp4R0: return kRm | kD4;  // their register is in bits 4-7
    case kSh2RecDisp4TwoRegisters: return kRm | kRn | kD4;
    case kSh2RecGbrDisp8: case kSh2RecPcDisp8: case kSh2RecBranchDisp8: case kSh2RecImmediate8: return kD8;
    case kSh2RecBranchDisp12: return kD12;
    case kSh2RecPcLoad: case kSh2RecImmediateRegister: return kRn | kD8;
    }
    return 0;
}

// The placeholders of the work RAM high lookup's address and of its store map's, each the
// immediate of a movabs to a register (REX.W B8+r).
constexpr uint8_t kLookupPlaceholderByte = 0x7D;
constexpr uint8_t kStoreMapPlaceholderByte = 0x7E;
constexpr uint32_t kLookupPlaceholderSize = 8;

// Finds the lookup and store map placeholders of the piece; false when there are more than it
// can keep.
bool FindLookupPlaces(Sh2Template& piece) {
    const uint32_t length = piece.Length();
    for (uint32_t at = 2; at + kLookupPlaceholderSize <= length; ++at) {
        if (piece.code[at - 2] != 0x48 || (piece.code[at - 1] & 0xF8) != 0xB8) continue;
        const uint8_t placeholder = piece.code[at];
        bool isPlaceholder = placeholder == kLookupPlaceholderByte || placeholder == kStoreMapPlaceholderByte;
        for (uint32_t i = 0; i < kLookupPlaceholderSize; ++i)
            isPlaceholder = isPlaceholder && piece.code[at + i] == placeholder;
        if (!isPlaceholder) continue;
        if (piece.lookupPlaceCount == Sh2Template::kMaxLookupPlaces) return false;
        piece.lookupPlaces[piece.lookupPlaceCount++] = uint16_t(at);
        at += kLookupPlaceholderSize - 1;
    }
    return true;
}

Sh2Template FromHeader(const uint8_t* header, uint8_t kind) {
    Sh2Template piece{};
    piece.code = header + sizeof(Sh2TemplateHeader);
    piece.length = header;
    for (int i = 0; i < kSh2PlaceCount; ++i) piece.places[i] = header + 2 + i;
    piece.kind = kind;
    return piece;
}

// Empty when the piece's places are exactly `expected` and each holds its placeholder.
std::string CheckPlaces(const Sh2Template& piece, unsigned expected, const char* name) {
    static constexpr uint8_t kPlaceholders[] = {kRmPlaceholder, kRnPlaceholder,
                                                kDisplacement4Placeholder, kField8Placeholder};
    const uint32_t length = piece.Length();
    char text[160];
    for (int i = 0; i < kSh2PlaceCount; ++i) {
        const uint32_t place = piece.Place(i);
        const bool isExpected = expected & (1u << i);
        if (isExpected != (place != 0)) {
            std::snprintf(text, sizeof text, "%s: place %d is %s", name, i + 1,
                          isExpected ? "missing" : "set but not used");
            return text;
        }
        if (!place) continue;
        const bool isWord = i == 4;
        if (place + (isWord ? 2 : 1) > length) {
            std::snprintf(text, sizeof text, "%s: place %d (%u) lies past the code (%u bytes)",
                          name, i + 1, place, length);
            return text;
        }
        const uint32_t found = isWord ? uint32_t(piece.code[place] | piece.code[place + 1] << 8)
                                      : piece.code[place];
        const uint32_t placeholder = isWord ? kDisplacement12Placeholder : kPlaceholders[i];
        if (found != placeholder) {
            std::snprintf(text, sizeof text,
                          "%s: place %d (%u) holds 0x%X, not its placeholder 0x%X", name, i + 1,
                          place, found, placeholder);
            return text;
        }
    }
    return {};
}

}  // namespace

namespace {

// One form's records and glue from its header tables, checked.
std::string BuildForm(const uint8_t* const* templates, const uint8_t* const* templatesEnd,
                      const uint8_t* const* glue, const uint8_t* const* glueEnd, Sh2Template* records,
                      Sh2Template* gluePieces) {
    if (templatesEnd - templates != kSh2RecompilerOpcodeCount)
        return "the template list does not have one template per instruction record";
    if (glueEnd - glue != kSh2GlueCount) return "the glue list does not have one piece per glue kind";
    for (int record = 0; record < kSh2RecompilerOpcodeCount; ++record) {
        const Sh2Instruction& instruction = Sh2InstructionOf(Sh2Op(record));
        records[record] = FromHeader(templates[record], instruction.kind);
        if (!FindLookupPlaces(records[record]))
            return std::string("template ") + instruction.templateText + ": too many lookup addresses";
        const std::string error =
            CheckPlaces(records[record], PlacesOf(instruction.templateFormat), instruction.templateText);
        if (!error.empty()) return "template " + error;
        if (records[record].Length() > kTemplateRooms[record])
            return std::string("template ") + instruction.templateText + ": longer than its room";
    }
    records[kSh2RecompilerOpcodeCount] = {};
    for (int piece = 0; piece < kSh2GlueCount; ++piece) {
        gluePieces[piece] = FromHeader(glue[piece], kSh2KindPlain);
        if (!FindLookupPlaces(gluePieces[piece])) return "glue: too many lookup addresses";
        const std::string error = CheckPlaces(gluePieces[piece], 0, "glue");
        if (!error.empty()) return error;
        if (gluePieces[piece].Length() > kGlueRooms[piece])
            return "glue: piece " + std::to_string(piece) + " (Sh2Glue order) is longer than its room";
    }
    // ChainTo's immediates hold their placeholder bytes where the translator patches them.
    const Sh2Template& chain = gluePieces[int(Sh2Glue::ChainTo)];
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t at = i < 8    ? kSh2ChainEntryPlace + i
                            : i < 12 ? kSh2ChainPcPlace + i - 8
                                     : kSh2ChainDeadlinePcPlace + i - 12;
        if (at >= chain.Length() || chain.code[at] != 0x7C) return "glue: ChainTo's immediates are not where expected";
    }
    const Sh2Template& test = gluePieces[int(Sh2Glue::InterruptTestAtGlue)];
    for (uint32_t i = 0; i < 4; ++i)
        if (kSh2InterruptPcPlace + i >= test.Length() || test.code[kSh2InterruptPcPlace + i] != 0x7C)
            return "glue: InterruptTestAtGlue's PC is not where expected";
    static constexpr uint8_t kUnlinkedJump[] = {0xE9, 0, 0, 0, 0};
    if (kSh2ChainLinkPlace + 4 > chain.Length() ||
        std::memcmp(chain.code + kSh2ChainLinkPlace - 1, kUnlinkedJump, sizeof kUnlinkedJump) != 0)
        return "glue: ChainTo's link is not where expected";
    // The two-way exits jump over it with a short jump.
    if (chain.Length() > 127) return "glue: ChainTo is too long for the short jumps over it";
    return {};
}

}  // namespace

std::string BuildSh2TemplateTable() {
    const std::string error = BuildForm(gSh2TemplateHeaders, gSh2TemplateHeadersEnd, gSh2GlueHeaders,
                                        gSh2GlueHeadersEnd, gSh2Templates, gGluePieces);
    if (!error.empty()) return error;
    const std::string twinError = BuildForm(gSh2TemplateHeadersT, gSh2TemplateHeadersEndT, gSh2GlueHeadersT,
                                            gSh2GlueHeadersEndT, gSh2TemplateTwins, gGlueTwins);
    if (!twinError.empty()) return "the twins keeping T: " + twinError;
    return CheckSh2InstructionTable(gSh2Instructions);
}

const std::string& Sh2TemplateTableError() {
    static const std::string error = BuildSh2TemplateTable();
    return error;
}

namespace {
// The table is built before main, so a fault in a header shows at start-up.
[[maybe_unused]] const bool kIsBuiltAtStart = (Sh2TemplateTableError(), true);
}  // namespace

const Sh2Template& GluePiece(Sh2Glue glue, bool keepsT) { return (keepsT ? gGlueTwins : gGluePieces)[int(glue)]; }

const Sh2Template& Sh2TemplateOf(int record, bool keepsT) {
    return (keepsT ? gSh2TemplateTwins : gSh2Templates)[record];
}

uint32_t Sh2TemplateRoom(int record) { return kTemplateRooms[record]; }

uint32_t Sh2GlueRoom(Sh2Glue glue) { return kGlueRooms[int(glue)]; }

namespace {

// Which bytes of the piece are the 64-bit immediates of its movabs instructions (REX.W
// B8+r, imm64): run-time addresses, which differ from run to run, and the lookup's
// placeholder. The scans below read only the other bytes, so that what they find does not
// depend on where anything was loaded.
std::vector<bool> ImmediateBytes(const Sh2Template& piece) {
    std::vector<bool> isImmediate(piece.Length());
    for (uint32_t at = 0; at + 10 <= piece.Length(); ++at) {
        if ((piece.code[at] & 0xF8) != 0x48 || (piece.code[at + 1] & 0xF8) != 0xB8) continue;
        std::fill(isImmediate.begin() + at + 2, isImmediate.begin() + at + 10, true);
        at += 9;
    }
    return isImmediate;
}

// The run-time entries the piece calls (CALL_ENTRY: movabs rax, imm64; call rax).
std::vector<uintptr_t> CallsOf(const Sh2Template& piece) {
    const std::vector<bool> isImmediate = ImmediateBytes(piece);
    std::vector<uintptr_t> calls;
    for (uint32_t at = 0; at + 12 <= piece.Length(); ++at) {
        if (isImmediate[at] || piece.code[at] != 0x48 || piece.code[at + 1] != 0xB8) continue;
        if (piece.code[at + 10] != 0xFF || piece.code[at + 11] != 0xD0) continue;
        uintptr_t target;
        std::memcpy(&target, piece.code + at + 2, sizeof target);
        calls.push_back(target);
    }
    return calls;
}

bool CallsOneOf(const Sh2Template& piece, std::initializer_list<uintptr_t> entries, bool isOneOf) {
    for (const uintptr_t target : CallsOf(piece))
        if ((std::find(entries.begin(), entries.end(), target) != entries.end()) == isOneOf) return true;
    return false;
}

template <class Entry>
uintptr_t EntryAddress(Entry* entry) {
    return reinterpret_cast<uintptr_t>(entry);
}

// A store is a call of a write routine; a piece that calls any other entry but the read
// routines hands it the register file, PC with it.
bool CallsAStore(const Sh2Template& piece) {
    return CallsOneOf(piece, {EntryAddress(&Sh2WriteLong), EntryAddress(&Sh2WriteWord), EntryAddress(&Sh2WriteByte)},
                      true);
}
bool CallsARead(const Sh2Template& piece) {
    return CallsOneOf(piece, {EntryAddress(&Sh2ReadLong), EntryAddress(&Sh2ReadWord), EntryAddress(&Sh2ReadByte)},
                      true);
}
bool CallsAnotherEntry(const Sh2Template& piece) {
    return CallsOneOf(piece,
                      {EntryAddress(&Sh2WriteLong), EntryAddress(&Sh2WriteWord), EntryAddress(&Sh2WriteByte),
                       EntryAddress(&Sh2ReadLong), EntryAddress(&Sh2ReadWord), EntryAddress(&Sh2ReadByte)},
                      false);
}

// Whether the piece addresses the register file's field at `offset` (below 0x80): a ModRM byte
// with rbx as its base and an 8-bit displacement, then that displacement.
bool AddressesField(const Sh2Template& piece, size_t offset) {
    const std::vector<bool> isImmediate = ImmediateBytes(piece);
    for (uint32_t i = 0; i + 1 < piece.Length(); ++i)
        if (!isImmediate[i] && !isImmediate[i + 1] && (piece.code[i] & 0xC7) == 0x43 && piece.code[i + 1] == offset)
            return true;
    return false;
}

}  // namespace

std::string CheckSh2InstructionTable(const Sh2Instruction* instructions) {
    const auto fault = [&](int record, const char* what) {
        return std::string("instruction ") + Sh2RecompilerOpcodeTable[record].text + ": " + what;
    };
    for (int record = 0; record < kSh2InstructionCount; ++record) {
        const Sh2Instruction& instruction = instructions[record];
        const Sh2Template& piece = gSh2Templates[record];
        const bool hasTwin = gSh2TemplateTwins[record].code != piece.code;
        const bool usesT = instruction.ReadsT() || instruction.SetsT();
        if (int(instruction.op) != record) return fault(record, "out of template order");
        if (instruction.Stores() != CallsAStore(piece)) return fault(record, "stores, or not, unlike its template");
        if (instruction.ReadsPc() != (AddressesField(piece, offsetof(Sh2Registers, PC)) || CallsAnotherEntry(piece)))
            return fault(record, "reads PC, or not, unlike its template");
        // T is bit 0 of SR in the templates as they stand; the twins that keep it in a host
        // register are those of the instructions that read or set it, and of the stores.
        if (usesT && !AddressesField(piece, offsetof(Sh2Registers, SR)))
            return fault(record, "reads or sets T but its template does not touch SR");
        if (hasTwin != (usesT || instruction.Stores()))
            return fault(record, "reads or sets T, or not, unlike its twin");
        const uint8_t kind = instruction.kind;
        if ((kind == kSh2KindBranch || kind == kSh2KindDelayedByDisplacement || kind == kSh2KindTrap) &&
            !instruction.ReadsPc())
            return fault(record, "branches by displacement or traps without reading PC");
        if (kind == kSh2KindBranch && !instruction.ReadsT()) return fault(record, "branches on T without reading it");
        if (instruction.HasAccess() != (instruction.Has(kSh2Loads) || instruction.Stores()))
            return fault(record, "has a data access, or not, unlike its loads and stores");
        // The translator writes PC before a data access, for the read routines.
        if (CallsARead(piece) && !instruction.HasAccess())
            return fault(record, "calls a read routine without a data access");
        if (instruction.MaySitInLoopSlot() && (!instruction.MayLoop() || instruction.HasAccess()))
            return fault(record, "may sit in a kept loop's slot but not in the loop, or touches memory");
        if (instruction.MayLoop() &&
            (instruction.ReadsPc() || instruction.Has(kSh2CountsItself) || EndsWithExit(kind)))
            return fault(record, "may sit in a kept loop but branches, reads PC or counts itself");
    }
    return {};
}

bool Sh2TemplateNeedsCycles(int record) {
    return record >= 0 && record < kSh2InstructionCount && Sh2InstructionOf(Sh2Op(record)).NeedsCycles();
}

uint32_t LongestTemplateLength() { return kLongestTemplateRoom; }

uint32_t CopyPatchedTemplate(const Sh2Template& piece, uint32_t word, uint8_t* target,
                             CompiledBlock* const* highRamLookup) {
    const uint32_t length = piece.Length();
    std::memcpy(target, piece.code, length);
    const uint8_t* const storeMap = HighRamStoreMap(highRamLookup);
    for (int i = 0; i < piece.lookupPlaceCount; ++i) {
        const uint16_t place = piece.lookupPlaces[i];
        if (piece.code[place] == kStoreMapPlaceholderByte) std::memcpy(target + place, &storeMap, sizeof storeMap);
        else std::memcpy(target + place, &highRamLookup, sizeof highRamLookup);
    }
    const uint32_t fields[kSh2PlaceCount] = {((word >> 4) & 0xF) * 4, ((word >> 8) & 0xF) * 4,
                                             word & 0xF, word & 0xFF, word & 0xFFF};
    for (int i = 0; i < 4; ++i) {
        if (const uint32_t place = piece.Place(i)) target[place] = uint8_t(fields[i]);
    }
    if (const uint32_t place = piece.Place(4)) {
        target[place] = uint8_t(fields[4]);
        target[place + 1] = uint8_t(fields[4] >> 8);
    }
    return length;
}
