// The one place where the vector driver meets the SH-2 core: the bus the processor calls, the
// interpreter's step and the recompiler's block cache.
#include "tools/sh2-vectors/vector_cpu.h"

#include <cstdio>
#include <cstring>

#include "bus/region_kind.h"
#include "bus/system_bus.h"
#include "sh2/block_cache.h"
#include "sh2/generated_code_entries.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "sh2/sh2_registers.h"

namespace {

constexpr int kTestInstructions = 4;
// On the recompiler the fetch after the test's four instructions is served an invalid word,
// which ends the block after counting one more instruction and moving PC past it.
constexpr int kRecompilerInstructions = kTestInstructions + 1;
constexpr uint16_t kBlockEnd = 0x0000;

constexpr uint32_t kOnChipSpace = 0xFF000000;
constexpr uint32_t kWorkRamHigh = 0x06000000;
constexpr uint32_t kWorkRamHighSize = 0x00100000;

bool IsInWorkRamHigh(uint32_t address) { return address - kWorkRamHigh < kWorkRamHighSize; }

struct Access {
    uint32_t address;
    uint64_t value;  // the value written; 0 for reads and fetches
    bool operator==(const Access&) const = default;
};

// The test's memory as the CPU sees it, with a log of what the CPU did to it.
class VectorBus : public SystemBus {
public:
    void Start(const Sh2VectorTest& next, bool endsBlockAfterTest) {
        test = &next;
        endsBlock = endsBlockAfterTest;
        fetches.clear();
        reads.clear();
        writes.clear();
    }

    uint16_t FetchWord(uint32_t address) override {
        fetches.push_back({address, 0});
        if (endsBlock && fetches.size() > size_t(kTestInstructions)) return kBlockEnd;
        const uint32_t offset = address - test->initial.pc;
        return offset < 8 && offset % 2 == 0 ? test->words[offset / 2] : test->words[4];
    }

    // Every fetch is served and logged here.
    FetchWindow FetchWindowAt(uint32_t) override { return {}; }

    uint32_t Read(uint32_t address, int size) override {
        if (isTranslating) return FetchWord(address);
        reads.push_back({address, 0});
        for (const Sh2VectorCycle& cycle : test->cycles)
            if ((cycle.actions & Sh2VectorCycle::kRead) && cycle.readAddress == address)
                return TruncateToSize(uint32_t(cycle.readValue), size);
        return 0;
    }

    void Write(uint32_t address, uint32_t value, int size) override {
        writes.push_back({address, TruncateToSize(value, size)});
    }

    const Sh2VectorTest* test = nullptr;
    bool endsBlock = false;
    bool isTranslating = false;  // the recompiler's translator fetches through data reads
    std::vector<Access> fetches, reads, writes;
};

std::vector<Access> ExpectedAccesses(const Sh2VectorTest& test, uint32_t action) {
    std::vector<Access> out;
    for (const Sh2VectorCycle& cycle : test.cycles) {
        if (!(cycle.actions & action)) continue;
        if (action == Sh2VectorCycle::kFetch) out.push_back({cycle.fetchAddress, 0});
        if (action == Sh2VectorCycle::kRead) out.push_back({cycle.readAddress, 0});
        if (action == Sh2VectorCycle::kWrite) out.push_back({cycle.writeAddress, cycle.writeValue});
    }
    return out;
}

std::string Describe(const std::vector<Access>& accesses, bool withValues) {
    std::string out;
    for (const Access& access : accesses) {
        char text[40];
        if (withValues)
            std::snprintf(text, sizeof text, " %08X=%llX", access.address,
                          static_cast<unsigned long long>(access.value));
        else
            std::snprintf(text, sizeof text, " %08X", access.address);
        out += text;
    }
    return out.empty() ? " none" : out;
}

// `start` loaded into the registers, SR through the bits that exist on the SH-2.
void Load(Sh2Registers& cpu, const Sh2VectorState& start) {
    std::memcpy(cpu.R, start.r, sizeof cpu.R);
    cpu.SR = start.sr & kSrWritableBits;
    cpu.GBR = start.gbr;
    cpu.VBR = start.vbr;
    cpu.MACH = start.mach;
    cpu.MACL = start.macl;
    cpu.PR = start.pr;
    cpu.PC = start.pc;
}

// The state an engine ended with, in the test's terms.
Sh2VectorState StateOf(const Sh2Registers& cpu) {
    Sh2VectorState state{};
    std::memcpy(state.r, cpu.R, sizeof state.r);
    state.sr = cpu.SR;
    state.gbr = cpu.GBR;
    state.vbr = cpu.VBR;
    state.mach = cpu.MACH;
    state.macl = cpu.MACL;
    state.pr = cpu.PR;
    state.pc = cpu.PC;
    return state;
}

struct SrField {
    uint32_t field, bits;
    const char* name;
};
constexpr SrField kSrFields[] = {{kFieldSrT, kSrT, "SR.T"},
                                 {kFieldSrS, kSrS, "SR.S"},
                                 {kFieldSrMask, kSrInterruptMask, "SR.I"},
                                 {kFieldSrQ, kSrQ, "SR.Q"},
                                 {kFieldSrM, kSrM, "SR.M"}};

// The fields in which `found` differs from `expected`, each with a line of detail.
uint32_t CompareStates(const Sh2VectorState& expected, const Sh2VectorState& found,
                       std::vector<std::string>* details) {
    uint32_t differing = 0;
    auto compare = [&](uint32_t field, const char* name, uint32_t want, uint32_t got) {
        if (want == got) return;
        differing |= field;
        if (!details) return;
        char text[80];
        std::snprintf(text, sizeof text, "%s: expected %08X, found %08X", name, want, got);
        details->push_back(text);
    };
    static const char* const kNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                           "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};
    for (int i = 0; i < 16; ++i) compare(kFieldR0 << i, kNames[i], expected.r[i], found.r[i]);
    for (const SrField& sr : kSrFields)
        compare(sr.field, sr.name, expected.sr & sr.bits, found.sr & sr.bits);
    compare(kFieldGbr, "GBR", expected.gbr, found.gbr);
    compare(kFieldVbr, "VBR", expected.vbr, found.vbr);
    compare(kFieldMach, "MACH", expected.mach, found.mach);
    compare(kFieldMacl, "MACL", expected.macl, found.macl);
    compare(kFieldPr, "PR", expected.pr, found.pr);
    compare(kFieldPc, "PC", expected.pc, found.pc);
    return differing;
}

}  // namespace

std::string DescribeFields(uint32_t fields) {
    static const char* const kNames[] = {
        "R0",   "R1",   "R2",   "R3",   "R4",   "R5",   "R6",   "R7",     "R8",      "R9",
        "R10",  "R11",  "R12",  "R13",  "R14",  "R15",  "SR.T", "SR.S",   "SR.I",    "SR.Q",
        "SR.M", "GBR",  "VBR",  "MACH", "MACL", "PR",   "PC",   "fetches", "reads", "writes",
        "instructions"};
    std::string out;
    for (uint32_t bit = 0; bit < std::size(kNames); ++bit) {
        if (!(fields & (1u << bit))) continue;
        if (!out.empty()) out += ", ";
        out += kNames[bit];
    }
    return out;
}

bool AccessesOnChipSpace(const Sh2VectorTest& test) {
    for (const Sh2VectorCycle& cycle : test.cycles)
        if (((cycle.actions & Sh2VectorCycle::kRead) && cycle.readAddress >= kOnChipSpace) ||
            ((cycle.actions & Sh2VectorCycle::kWrite) && cycle.writeAddress >= kOnChipSpace))
            return true;
    return false;
}

uint32_t ChangedFields(const Sh2VectorTest& test) {
    return CompareStates(test.initial, test.final, nullptr);
}

struct Sh2VectorCpu::Rig {
    explicit Rig(Sh2Engine engine) : engine(engine) {
        ConnectInputCaptureLines(bus, &cpu, nullptr);
        // Nothing of the console's memory map: every page outside the on-chip space is the
        // test's, so the processor takes none of its shortcuts into work RAM high.
        for (RegionKind& kind : gRegionKinds) kind = RegionKind::Unmapped;
        if (engine != Sh2Engine::Recompiler) return;
        recompiler = std::make_unique<Sh2Recompiler>();
        recompiler->Attach(cpu);
        if (!recompiler->Reset(&error)) error = "cannot start the recompiler: " + error;
    }

    // The on-chip modules and registers as built, for a test that wrote into them.
    void ResetOnChip() {
        cpu.dmac = std::make_unique<Sh2DmaController>(&cpu);
        cpu.frt = std::make_unique<Sh2FreeRunningTimer>(&cpu, cpu.chain);
        cpu.divu = std::make_unique<Sh2DivisionUnit>(&cpu);
        cpu.wdt = std::make_unique<Sh2Watchdog>(&cpu);
        std::memset(cpu.onChip->data, 0, Sh2Processor::kOnChipSize);
    }

    Sh2VectorState RunInterpreter(const Sh2VectorState& start) {
        Load(cpu, start);
        cpu.delayCount = cpu.holdOff = 0;
        cpu.stopped = cpu.sleeping = 0;
        cpu.ClearPendingInterrupts();
        for (int i = 0; i < kTestInstructions; ++i) cpu.StepMaster();
        instructions = kTestInstructions;
        return StateOf(cpu);
    }

    // Blocks from PC, each translated afresh, until the test's instructions and the block end
    // have run.
    Sh2VectorState RunRecompiler(const Sh2VectorState& start) {
        registers = {};
        Load(registers, start);
        cpu.ClearPendingInterrupts();
        for (int block = 0; block < kRecompilerInstructions &&
                            registers.cycles < uint32_t(kRecompilerInstructions);
             ++block) {
            bus.isTranslating = true;
            CompiledBlock* slot = recompiler->CompileBlock(cpu);
            bus.isTranslating = false;
            reinterpret_cast<void (*)(Sh2Registers*)>(static_cast<void*>(slot->code))(&registers);
        }
        instructions = int(registers.cycles);
        // The block end is one instruction past the test's last.
        Sh2VectorState state = StateOf(registers);
        state.pc -= 2;
        return state;
    }

    Sh2Engine engine;
    std::string error;
    VectorBus bus;
    Sh2Processor cpu{&bus};
    Sh2Registers& registers = cpu;
    std::unique_ptr<Sh2Recompiler> recompiler;  // the recompiled engine's only
    int instructions = 0;
};

Sh2VectorCpu::Sh2VectorCpu(Sh2Engine engine) : rig(std::make_unique<Rig>(engine)) {}
Sh2VectorCpu::~Sh2VectorCpu() = default;

const std::string& Sh2VectorCpu::Error() const { return rig->error; }

namespace {

// Where the recompiler cannot be served from the test: its translator and its loads read work
// RAM high straight from the bus's buffer, and its translator fetches through the CPU's data
// routing, where the on-chip space is the CPU's own.
const char* RecompilerCannotRun(const Sh2VectorTest& test) {
    for (const Sh2VectorCycle& cycle : test.cycles) {
        if ((cycle.actions & Sh2VectorCycle::kFetch) &&
            (IsInWorkRamHigh(cycle.fetchAddress) || cycle.fetchAddress >= kOnChipSpace))
            return "code in work RAM high or the on-chip space";
        if ((cycle.actions & Sh2VectorCycle::kRead) && IsInWorkRamHigh(cycle.readAddress))
            return "a read of work RAM high";
    }
    if (IsInWorkRamHigh(test.final.pc) || test.final.pc >= kOnChipSpace)
        return "code in work RAM high or the on-chip space";
    return nullptr;
}

}  // namespace

Sh2VectorCpu::Outcome Sh2VectorCpu::Run(const Sh2VectorTest& test) {
    Outcome outcome;
    const bool isRecompiler = rig->engine == Sh2Engine::Recompiler;
    if (isRecompiler && (outcome.skipped = RecompilerCannotRun(test))) return outcome;
    rig->bus.Start(test, isRecompiler);
    const Sh2VectorState found =
        isRecompiler ? rig->RunRecompiler(test.initial) : rig->RunInterpreter(test.initial);
    if (AccessesOnChipSpace(test)) rig->ResetOnChip();

    outcome.differing = CompareStates(test.final, found, &outcome.details);
    const int wanted = isRecompiler ? kRecompilerInstructions : kTestInstructions;
    if (rig->instructions != wanted) {
        outcome.differing |= kFieldInstructions;
        outcome.details.push_back("instructions: expected " + std::to_string(wanted) + ", counted " +
                                  std::to_string(rig->instructions));
    }
    struct Log {
        uint32_t field, action;
        const char* name;
        const std::vector<Access>& found;
    } logs[] = {{kFieldFetches, Sh2VectorCycle::kFetch, "fetches", rig->bus.fetches},
                {kFieldReads, Sh2VectorCycle::kRead, "reads", rig->bus.reads},
                {kFieldWrites, Sh2VectorCycle::kWrite, "writes", rig->bus.writes}};
    for (const Log& log : logs) {
        const std::vector<Access> expected = ExpectedAccesses(test, log.action);
        std::vector<Access> found = log.found;
        // The recompiler's fetch of its block end is not one of the test's.
        if (log.field == kFieldFetches && isRecompiler && found.size() == size_t(kRecompilerInstructions))
            found.pop_back();
        if (found == expected) continue;
        outcome.differing |= log.field;
        const bool withValues = log.field == kFieldWrites;
        outcome.details.push_back(std::string(log.name) + ": expected" + Describe(expected, withValues) +
                                  ", found" + Describe(found, withValues));
    }
    return outcome;
}
