/*
 * Recognises short loops closed by a BRA that access the same addresses on each pass, and tells
 * whether two such loops disturb each other. Find supplies the loop around a pc, Take turns its
 * accesses into byte ranges using a CPU's current registers, and AreApart compares two footprints.
 * Because Analyse refuses loops that write an address register they use, ranges taken before one
 * pass hold for the following ones. Find returns a pointer to the finder's single loop, which a
 * later analysis overwrites.
 */
#include "sh2/fixed_loop.h"

#include <cstring>

#include "bus/system_bus.h"
#include "sh2/instruction_table.h"
#include "sh2/loop_translator.h"
#include "sh2/sh2_processor.h"
#include "sh2/work_ram_high.h"

namespace {

// The instructions a fixed loop may hold: those a kept loop may hold, but for the moves that
// change their base register on each pass.
bool IsPlain(const Sh2Instruction& instruction) {
    return instruction.MayLoop() && instruction.access.mode != Sh2Addressing::PostIncrement &&
           instruction.access.mode != Sh2Addressing::PreDecrement;
}

// The host bytes of the code at `pc` for `bytes` bytes, or null where fetches do not read
// host memory (devices, unmapped space) or the window ends first.
const uint8_t* CodeAt(SystemBus& bus, uint32_t pc, uint32_t bytes) {
    const SystemBus::FetchWindow window = bus.FetchWindowAt(pc);
    // The sum is done in 64 bits so that it cannot wrap; a pc below the base gives a huge offset
    // and is refused too.
    if (window.host == nullptr || uint64_t(pc - window.base) + bytes > window.length) return nullptr;
    return window.host + (pc - window.base);
}

uint16_t WordAt(const uint8_t* code, uint32_t index) { return uint16_t(code[2 * index] << 8 | code[2 * index + 1]); }

}  // namespace

// The kept loop is reused only after its bytes are compared with memory. Otherwise the last
// refused pc is answered at once, and any other pc is analysed.
const Sh2FixedLoop* Sh2FixedLoopFinder::Find(SystemBus& bus, uint32_t pc) {
    if (loop.Holds(pc) && IsCodeUnchanged(bus)) return &loop;
    if (pc == refusedPc) return nullptr;
    if (Analyse(bus, pc)) return &loop;
    // A refused analysis may already have overwritten some of the accesses, so the loop kept
    // before is given up.
    loop.length = 0;
    refusedPc = pc;
    return nullptr;
}

bool Sh2FixedLoopFinder::IsCodeUnchanged(SystemBus& bus) const {
    const uint8_t* code = CodeAt(bus, loop.start, 2 * loop.length);
    return code != nullptr && std::memcmp(code, loop.code.data(), 2 * loop.length) == 0;
}

// Finds the BRA at or after `pc` that closes the loop, then checks the loop from its target.
bool Sh2FixedLoopFinder::Analyse(SystemBus& bus, uint32_t pc) {
    BuildSh2TemplateIndex();
    if (pc % 2) return false;
    const uint8_t* ahead = CodeAt(bus, pc, 2);
    if (ahead == nullptr) return false;
    uint32_t branch = pc;
    for (uint32_t i = 0;; ++i) {
        // With i instructions passed, the BRA and its delay slot make at least i + 2, which must
        // not exceed kLongest.
        if (i + 2 > Sh2FixedLoop::kLongest) return false;
        const uint8_t* code = CodeAt(bus, branch, 2);
        if (code == nullptr) return false;
        const Sh2Instruction& instruction = Sh2InstructionOfWord(WordAt(code, 0));
        if (instruction.op == Sh2Op::Bra) break;
        if (!IsPlain(instruction)) return false;
        branch += 2;
    }
    const uint8_t* at = CodeAt(bus, branch, 2);
    // Shifting up by 20 and down by 19 sign-extends and doubles at once: 0xAFFC gives -8. With
    // that BRA at 0x1008 the start is 0x1004 and the length 4: two instructions, the BRA and its
    // slot.
    const int32_t displacement = int32_t(uint32_t(WordAt(at, 0)) << 20) >> 19;  // 12 bits, times 2
    const uint32_t start = branch + 4 + uint32_t(displacement);
    const uint32_t length = (branch - start) / 2 + 2;
    // The loop must begin at or before pc, which also refuses forward branches. The second test
    // bounds the length by kLongest, so the code and access arrays are not overrun.
    if (start > pc || branch - start > 2 * (Sh2FixedLoop::kLongest - 2)) return false;
    const uint8_t* code = CodeAt(bus, start, 2 * length);
    if (code == nullptr) return false;

    uint32_t written = 0;
    uint32_t accesses = 0;
    // The scan above began at pc, so the instructions between start and pc and the delay slot are
    // first checked here.
    for (uint32_t i = 0; i < length; ++i) {
        const uint16_t word = WordAt(code, i);
        const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
        if (i == length - 2) continue;  // the BRA
        if (!IsPlain(instruction)) return false;
        written |= Sh2LoopWrittenRegisters(word);
        if (!instruction.HasAccess()) continue;
        if (i == length - 1) return false;  // the slot touches no memory
        const Sh2Access& access = instruction.access;
        const uint8_t base = uint8_t(access.isBaseRn ? word >> 8 & 0xF : word >> 4 & 0xF);
        const bool isDisplaced = access.mode == Sh2Addressing::Displacement;
        loop.accesses[accesses++] = {base, access.mode == Sh2Addressing::IndexedR0, instruction.Stores(), access.bytes,
                                     isDisplaced ? int32_t(word & 0xF) * access.bytes : 0};
    }
    // This waits until the whole loop has been walked, since an instruction after an access may
    // write its base or R0 and move the address on the next pass.
    for (uint32_t i = 0; i < accesses; ++i) {
        const Sh2FixedLoop::Access& access = loop.accesses[i];
        if ((written >> access.base & 1) || (access.plusR0 && (written & 1))) return false;
    }
    std::memcpy(loop.code.data(), code, 2 * length);
    loop.start = start;
    loop.length = length;
    loop.accessCount = accesses;
    return true;
}

// Fails at the first access that is not in place in work RAM high; the ranges are then incomplete
// and not to be used.
bool Sh2LoopFootprint::Take(const Sh2FixedLoop& loop, const Sh2Processor& cpu) {
    count = 0;
    for (uint32_t i = 0; i < loop.accessCount; ++i) {
        const Sh2FixedLoop::Access& access = loop.accesses[i];
        const uint32_t address = cpu.R[access.base] + (access.plusR0 ? cpu.R[0] : 0) + uint32_t(access.displacement);
        const int size = access.bytes == 4 ? kSizeLong : access.bytes == 2 ? kSizeWord : kSizeByte;
        if (!IsWorkRamHighInPlaceAddress(address, size)) return false;
        // The low 24 bits are enough to compare ranges. A long at 0x0600100C becomes 0x00100C up
        // to, but not including, 0x001010.
        const uint32_t first = address & 0xFFFFFF;
        ranges[count++] = {first, first + access.bytes, access.isStore ? kStore : kLoad};
    }
    // Code elsewhere needs no range, since the stores accepted above go to work RAM high.
    if (IsWorkRamHighAddress(loop.start)) {
        const uint32_t first = loop.start & 0xFFFFFF;
        ranges[count++] = {first, first + 2 * loop.length, kCode};
    }
    return true;
}

bool Sh2LoopFootprint::StoresInto(const Range& range) const {
    for (uint32_t i = 0; i < count; ++i) {
        const Range& store = ranges[i];
        // Ends are exclusive, so a store to 0x100-0x104 does not meet a range starting at 0x104.
        if (store.kind == kStore && store.first < range.end && range.first < store.end) return true;
    }
    return false;
}

// Ranges are compared in the order Take listed them, so the same ranges in another order count as
// different.
bool Sh2LoopFootprint::operator==(const Sh2LoopFootprint& other) const {
    if (count != other.count) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const Range& mine = ranges[i];
        const Range& theirs = other.ranges[i];
        if (mine.first != theirs.first || mine.end != theirs.end || mine.kind != theirs.kind) return false;
    }
    return true;
}

// Stores of each loop are tested against the other's loads, stores and code; loads that share an
// address do not conflict.
bool AreApart(const Sh2LoopFootprint& a, const Sh2LoopFootprint& b) {
    for (uint32_t i = 0; i < b.count; ++i)
        if (a.StoresInto(b.ranges[i])) return false;
    for (uint32_t i = 0; i < a.count; ++i)
        if (b.StoresInto(a.ranges[i])) return false;
    // A loop's stores into its own code, which it would run changed.
    for (const Sh2LoopFootprint* footprint : {&a, &b}) {
        for (uint32_t i = 0; i < footprint->count; ++i) {
            const Sh2LoopFootprint::Range& range = footprint->ranges[i];
            if (range.kind == Sh2LoopFootprint::kCode && footprint->StoresInto(range)) return false;
        }
    }
    return true;
}
