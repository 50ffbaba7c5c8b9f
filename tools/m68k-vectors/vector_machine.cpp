/*
 * Runs vector tests on the core against 16 MB of RAM and reports the fields that differ from the
 * expected final state. The constructor maps the RAM into the core's address space; Run then loads
 * a test's initial state, executes, compares and clears up, so one machine and one buffer serve
 * test after test. The handlers and Run share the set of written byte addresses, which shows
 * writes the final state does not list. DescribeFields turns the resulting bits into names.
 */
#include "tools/m68k-vectors/vector_machine.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "m68k/core.h"

namespace {

constexpr uint32_t kRamSize = 0x1000000;
constexpr uint32_t kAddressMask = kRamSize - 1;
// 256 copies of 16 MB fill the 32-bit address space, so the top eight address bits do not change
// which byte is reached.
constexpr uint32_t kAliases = 256;

}  // namespace

// The RAM as the core holds memory: byte a at host byte a ^ 1. Eight spare bytes past the end
// keep the direct regions' accesses at the end of the 16 MB inside the buffer.
struct VectorRam {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kRamSize + 8]()};
    std::set<uint32_t> written;  // byte addresses written through the handlers

    // The mask comes before the swap, so a word at FFFFFF takes its low byte from address 0.
    // Storing 1234 at 1000 puts 12 at host offset 1001 and 34 at 1000, which a little-endian host
    // reads back as the 16-bit value 1234.
    uint8_t Byte(uint32_t address) const { return bytes[(address & kAddressMask) ^ 1]; }
    void SetByte(uint32_t address, uint32_t value) {
        address &= kAddressMask;
        bytes[address ^ 1] = uint8_t(value);
        written.insert(address);
    }
    uint32_t Word(uint32_t address) const { return uint32_t(Byte(address)) << 8 | Byte(address + 1); }
    void SetWord(uint32_t address, uint32_t value) {
        SetByte(address, value >> 8);
        SetByte(address + 1, value);
    }
};

namespace {

// The handler regions' context is the RAM.
VectorRam& RamOf(void* ram) { return *static_cast<VectorRam*>(ram); }

uint32_t ReadByteHandler(void* ram, uint32_t address) { return RamOf(ram).Byte(address); }
uint32_t ReadWordHandler(void* ram, uint32_t address) { return RamOf(ram).Word(address); }
uint32_t ReadLongHandler(void* ram, uint32_t address) {
    return RamOf(ram).Word(address) << 16 | RamOf(ram).Word(address + 2);
}
void WriteByteHandler(void* ram, uint32_t address, uint32_t data) { RamOf(ram).SetByte(address, data); }
void WriteWordHandler(void* ram, uint32_t address, uint32_t data) { RamOf(ram).SetWord(address, data); }
void WriteLongHandler(void* ram, uint32_t address, uint32_t data) {
    RamOf(ram).SetWord(address, data >> 16);
    RamOf(ram).SetWord(address + 2, data);
}

// Indexed by access size, 0 byte, 1 word, 2 long, the same order as the region lists in
// InstallRegions.
constexpr M68kReadHandler kReadHandlers[3] = {ReadByteHandler, ReadWordHandler, ReadLongHandler};
constexpr M68kWriteHandler kWriteHandlers[3] = {WriteByteHandler, WriteWordHandler, WriteLongHandler};

uint32_t Hex(char* buffer, size_t size, const char* name, uint32_t expected, uint32_t got) {
    return uint32_t(std::snprintf(buffer, size, "%s expected %08X got %08X", name, expected, got));
}

}  // namespace

// Bit n is named by kNames[n], so the table must stay in the bit order of VectorField. For
// example, 0x80001 has bits 0 and 19 set and gives "D0 PC"; zero gives an empty string.
std::string DescribeFields(uint32_t fields) {
    static const char* const kNames[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                         "A1", "A2", "A3", "A4", "A5", "A6", "USP", "SSP", "SR",
                                         "SR.T", "PC", "RAM", "cycles", "SR.C", "SR.V", "SR.Z",
                                         "SR.N", "SR.X"};
    std::string text;
    for (unsigned bit = 0; bit < std::size(kNames); ++bit)
        if (fields & (1u << bit)) {
            if (!text.empty())
                text.push_back(' ');
            text.append(kNames[bit]);
        }
    return text;
}

VectorMachine::VectorMachine(bool directRegions) : directRegions_(directRegions), ram_(new VectorRam) {
    M68kCore::Init();
    InstallRegions();
}

VectorMachine::~VectorMachine() = default;

void VectorMachine::InstallRegions() {
    uintptr_t host = reinterpret_cast<uintptr_t>(ram_->bytes.get());
    VectorRam* ram = ram_.get();
    for (uint32_t alias = 0; alias < kAliases; ++alias) {
        uint32_t first = alias << 24;
        // The base is biased by the alias start: for alias 0x12, address 12000100 plus (host -
        // 12000000) is host + 100. Program regions are direct in both modes; only data accesses
        // change with directRegions_.
        programRegions_.push_back({first, first + kAddressMask, intptr_t(host - first)});
        for (int size = 0; size < 3; ++size) {
            if (directRegions_) {
                // Direct up to the last address whose access stays inside the block; the last
                // three bytes go to the handlers, which wrap to the block's start.
                readRegions_[size].push_back({first, first + kAddressMask - 3, host - first, nullptr});
                // With first at 0 the handlers take FFFFFD to FFFFFF. A long at FFFFFC still ends
                // on the block's last byte, while one at FFFFFE needs its low word from address 0.
                readRegions_[size].push_back({first + kAddressMask - 2, first + kAddressMask, 0, kReadHandlers[size], ram});
                writeRegions_[size].push_back({first, first + kAddressMask - 3, host - first, nullptr});
                writeRegions_[size].push_back({first + kAddressMask - 2, first + kAddressMask, 0, kWriteHandlers[size], ram});
            }
        }
    }
    programRegions_.push_back({kM68kRegionListEnd, kM68kRegionListEnd, 0});
    for (int size = 0; size < 3; ++size) {
        if (!directRegions_) {
            // One region can span the whole address space here because VectorRam masks each
            // address itself.
            readRegions_[size].push_back({0, 0xFFFFFFFF, 0, kReadHandlers[size], ram});
            writeRegions_[size].push_back({0, 0xFFFFFFFF, 0, kWriteHandlers[size], ram});
        }
        readRegions_[size].push_back({kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr});
        writeRegions_[size].push_back({kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr});
    }
    // The pointers are taken only after the last push_back, since a growing vector may move its
    // elements. The lists must not be changed while the core uses this map.
    const M68kDataRegion* const reads[3] = {readRegions_[0].data(), readRegions_[1].data(), readRegions_[2].data()};
    const M68kDataRegion* const writes[3] = {writeRegions_[0].data(), writeRegions_[1].data(), writeRegions_[2].data()};
    cpu_.SetMemoryMap(programRegions_.data(), reads, writes);
}

void VectorMachine::Load(const VectorState& state) {
    for (const VectorState::Word& word : state.ram)
        ram_->SetWord(word.address, word.value);
    // The state's pc is 4 past the instruction, with the two prefetched words behind it: pc C04
    // means the opcode is at C00 and the next word at C02. They are stored after the RAM list, so
    // they win where both name the same address.
    ram_->SetWord(state.pc - 4, state.prefetch[0]);
    ram_->SetWord(state.pc - 2, state.prefetch[1]);
    // SetWord has recorded the setup itself as writes; without this, Run would take it for the
    // instruction's own.
    ram_->written.clear();

    M68kContext context;
    // Starting from the core's own context keeps valid values in the members not set below.
    cpu_.GetContext(&context);
    std::memcpy(context.D, state.d, sizeof state.d);
    std::memcpy(context.A, state.a, sizeof state.a);
    // Bit 13 of SR selects the supervisor stack. A[7] is the active stack pointer, so the other
    // one goes to InactiveSP; state.a holds only A0 to A6.
    bool supervisor = state.sr & 0x2000;
    context.A[7] = supervisor ? state.ssp : state.usp;
    context.InactiveSP = supervisor ? state.usp : state.ssp;
    context.SR = state.sr;
    context.PC = state.pc - 4;
    // Pending interrupts and a stopped state left by the previous test must not carry over into
    // this one.
    std::memset(context.PendingVector, 0, sizeof context.PendingVector);
    context.PendingCount = 0;
    context.ExecState = 0;
    cpu_.SetContext(&context);
}

// Zeroes the words a test named or wrote, which avoids wiping 16 MB after each test. Both states
// are walked because either may list addresses the other does not.
void VectorMachine::Clear(const VectorTest& test) {
    for (const VectorState* state : {&test.initial, &test.final})
        for (const VectorState::Word& word : state->ram)
            ram_->SetWord(word.address, 0);
    ram_->SetWord(test.initial.pc - 4, 0);
    ram_->SetWord(test.initial.pc - 2, 0);
    // The loop runs over a copy because SetByte inserts into the written set.
    for (uint32_t address : std::set<uint32_t>(ram_->written))
        ram_->SetByte(address, 0);
    ram_->written.clear();
}

VectorMachine::Outcome VectorMachine::Run(const VectorTest& test) {
    Load(test.initial);
    cpu_.Execute(1);
    // Sets the instruction's writes aside for the comparison; they go back before Clear, which
    // needs them to know what to zero.
    std::set<uint32_t> written;
    written.swap(ram_->written);

    M68kContext context;
    cpu_.GetContext(&context);
    const VectorState& expected = test.final;
    Outcome outcome;
    char buffer[96];
    auto compare = [&](uint32_t field, const char* name, uint32_t want, uint32_t got) {
        if (want == got)
            return;
        outcome.differing |= field;
        Hex(buffer, sizeof buffer, name, want, got);
        outcome.details.push_back(buffer);
    };
    static const char* const kData[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7"};
    static const char* const kAddress[] = {"A0", "A1", "A2", "A3", "A4", "A5", "A6"};
    for (int i = 0; i < 8; ++i)
        compare(kFieldD0 << i, kData[i], expected.d[i], context.D[i]);
    for (int i = 0; i < 7; ++i)
        compare(kFieldA0 << i, kAddress[i], expected.a[i], context.A[i]);
    // Taken from the resulting SR, not the initial one, because an exception or a write to SR can
    // change which stack pointer is active.
    bool supervisor = context.SR & 0x2000;
    compare(kFieldUsp, "USP", expected.usp, supervisor ? context.InactiveSP : context.A[7]);
    compare(kFieldSsp, "SSP", expected.ssp, supervisor ? context.A[7] : context.InactiveSP);
    // SR is told apart as T, each condition code and the rest, and described once, whole.
    if (uint32_t differing = expected.sr ^ context.SR) {
        if (differing & ~0x801Fu)
            outcome.differing |= kFieldSr;
        if (differing & 0x8000)
            outcome.differing |= kFieldSrTrace;
        // Bits 0 to 4 are C, V, Z, N and X, in the order of the fields from kFieldSrC up. Expected
        // 2704 against 2700 differs in 0004, so bit 2 alone is set and reported as SR.Z.
        for (unsigned bit = 0; bit < 5; ++bit)
            if (differing & (1u << bit))
                outcome.differing |= kFieldSrC << bit;
        Hex(buffer, sizeof buffer, "SR", expected.sr, context.SR);
        outcome.details.push_back(buffer);
    }
    // A stopped CPU has not refilled its prefetch queue: its pc is the next instruction itself.
    uint32_t prefetched = context.ExecState & M68kExecState::Stopped ? 0 : 4;
    // Undoes the same offset of 4 that Load removes: an expected pc of 1006 is compared as 1002
    // unless the CPU has stopped.
    compare(kFieldPc, "PC", expected.pc - prefetched, context.PC);
    compare(kFieldCycles, "cycles", test.cycles, uint32_t(cpu_.GetElapsedCycles()));

    // Writes are tracked by byte but the final state lists words, so both bytes of each word are
    // entered, masked like the addresses in the written set.
    std::set<uint32_t> listed;
    for (const VectorState::Word& word : expected.ram) {
        listed.insert(word.address & kAddressMask);
        listed.insert((word.address + 1) & kAddressMask);
        uint32_t got = ram_->Word(word.address);
        if (got != word.value) {
            outcome.differing |= kFieldRam;
            std::snprintf(buffer, sizeof buffer, "RAM %06X expected %04X got %04X", word.address, word.value, got);
            outcome.details.push_back(buffer);
        }
    }
    // A write outside the listed words counts as a RAM difference whatever its value, even if it
    // left the byte unchanged.
    for (uint32_t address : written) {
        if (!listed.count(address)) {
            outcome.differing |= kFieldRam;
            std::snprintf(buffer, sizeof buffer, "RAM %06X written, not in the final state", address);
            outcome.details.push_back(buffer);
        }
    }
    ram_->written.swap(written);
    Clear(test);
    return outcome;
}
