// Seeded random loops (a body, then BF or BT, or BRA, BF/S or BT/S and its slot, back to its start; or a
// body with BF and BT inside it, forward over a few instructions or back into it) in work
// RAM high, run many passes: on the recompiler that keeps such loops in host registers,
// against the same recompiler translating them as every block (a chain of the block to
// itself), with deadlines that fall inside the loop and are moved on, interrupts raised at a
// deadline and by a store's memory routine, and stores into the loop's own code; and, where
// nothing outside the code and the data decides the run, against the interpreter.
// VESTREL_RECOMPILER_SOAK=N runs N loops instead of the default.
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "sh2/division_unit.h"
#include "sh2/dma_controller.h"
#include "sh2/free_running_timer.h"
#include "sh2/loop_translator.h"
#include "sh2/watchdog.h"
#include "tests/sh2/recompiler_differential.h"
#include "tests/sh2/recompiler_random_loops.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

constexpr uint32_t kDefaultLoops = 2000;

// The callee-saved host registers r13, r14 and rbp, which a kept loop and a trace borrow.
struct BorrowedRegisters {
    uint64_t r13, r14, rbp;
    bool operator==(const BorrowedRegisters&) const = default;
};
constexpr BorrowedRegisters kHeld = {0x1313131313131313, 0x1414141414141414, 0xB0B0B0B0B0B0B0B0};

// One block run by RunBlock from code that holds `held` in r13, r14 and rbp; what they hold after.
BorrowedRegisters RunBlockHolding(CpuRig& rig, BorrowedRegisters held) {
    register uint64_t r13 asm("r13") = held.r13;
    register uint64_t r14 asm("r14") = held.r14;
    register uint64_t* rbpPlace asm("r12") = &held.rbp;
    register Sh2Processor* cpu asm("rdi") = rig.cpu.get();
    void (*const run)(Sh2Processor*) = &RunBlock;
    // The call steps over the red zone and aligns the stack, as the ABI has it at a call; r15
    // keeps the stack pointer and rbp the held value across it.
    asm volatile(
        "lea -128(%%rsp), %%rsp\n\t"
        "push %%rbp\n\t"
        "mov %%rsp, %%r15\n\t"
        "and $-16, %%rsp\n\t"
        "mov (%[rbpPlace]), %%rbp\n\t"
        "call *%[run]\n\t"
        "mov %%rbp, (%[rbpPlace])\n\t"
        "mov %%r15, %%rsp\n\t"
        "pop %%rbp\n\t"
        "lea 128(%%rsp), %%rsp"
        : "+r"(r13), "+r"(r14), "+r"(cpu)
        : [run] "b"(run), [rbpPlace] "r"(rbpPlace)
        : "r15", "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "memory", "cc", "xmm0", "xmm1", "xmm2",
          "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
          "xmm15");
    return {r13, r14, held.rbp};
}

// Blocks run until the deadline ends the chain or the run leaves the loop (of `words`
// words): a chain also returns at a block that is not compiled yet, which a frame loop then
// runs (a loop with branches inside is made of several blocks). False where a run did not give
// the caller's r13, r14 and rbp back.
bool RunToDeadline(CpuRig& rig, size_t words) {
    const Sh2Processor& cpu = *rig.cpu;
    for (int run = 0; run < 64; ++run) {
        if (RunBlockHolding(rig, kHeld) != kHeld) return false;
        if (cpu.cycles >= cpu.chain.deadline || cpu.PC < kLoopStart || cpu.PC >= kLoopStart + 2 * words) break;
    }
    return true;
}

// What differs between two runs' registers and memory (the data window and the code), "" when
// nothing does; `withCount`, the count, blockStart, pending and, but where `withDeadline` is
// false, the deadline too.
std::string Compare(const char* what, CpuRig& expected, CpuRig& found, bool withCount, bool withDeadline = true) {
    std::string out;
    const Sh2Registers& a = *expected.cpu;
    const Sh2Registers& b = *found.cpu;
    auto compare = [&](const char* name, uint32_t x, uint32_t y) {
        if (x == y) return;
        char text[128];
        std::snprintf(text, sizeof text, "  %s %s: %08X, found %08X\n", what, name, x, y);
        out += text;
    };
    static const char* const kNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                           "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};
    for (int i = 0; i < 16; ++i) compare(kNames[i], a.R[i], b.R[i]);
    compare("SR", a.SR, b.SR);
    compare("GBR", a.GBR, b.GBR);
    compare("VBR", a.VBR, b.VBR);
    compare("MACH", a.MACH, b.MACH);
    compare("MACL", a.MACL, b.MACL);
    compare("PR", a.PR, b.PR);
    compare("PC", a.PC, b.PC);
    if (withCount) {
        compare("cycles", a.cycles, b.cycles);
        compare("blockStart", a.chain.blockStart, b.chain.blockStart);
        if (withDeadline) compare("deadline", a.chain.deadline, b.chain.deadline);
        compare("pending", a.pending, b.pending);
    }
    for (uint32_t base : {EnginePair::kDataWindow, kLoopStart}) {
        const uint32_t size = base == kLoopStart ? kCodeBytes : EnginePair::kDataWindowSize;
        const uint8_t* x = expected.bus->WorkRamHigh() + (base & 0xFFFFF);
        const uint8_t* y = found.bus->WorkRamHigh() + (base & 0xFFFFF);
        for (uint32_t offset = 0; offset < size; ++offset) {
            if (x[offset] == y[offset]) continue;
            char name[32];
            std::snprintf(name, sizeof name, "byte at %08X", base + offset);
            compare(name, x[offset], y[offset]);
            break;
        }
    }
    return out;
}

// Whether a loop's registers came near the on-chip registers, so that it may have read them.
bool IsNearOnChip(const Sh2Processor& cpu) {
    return std::any_of(std::begin(cpu.R), std::end(cpu.R), [](uint32_t r) { return r >= kOnChipStart - 0x100; });
}

std::string Describe(const std::vector<uint16_t>& code, const Events& events, CpuRig& rig) {
    std::string out;
    char text[640];
    uint32_t address = kLoopStart;
    for (uint16_t word : code) {
        char mnemonic[512];
        sh2_format_instruction_string(rig.cpu.get(), word, mnemonic, sizeof mnemonic, address);
        std::snprintf(text, sizeof text, "  %08X %04X  %s\n", address, word, mnemonic);
        out += text;
        address += 2;
    }
    std::snprintf(text, sizeof text, "  deadline %u, moved on %u times by %u, interrupt %02X level %u at call %u\n",
                  events.deadline, events.moves, events.step, events.vector, events.level, events.raiseAtCall);
    return out + text;
}

// What differs between the kept and the chained run's count of the timer's steps. Granted,
// the timer as the frame loop leaves it once the chain ends (its counted steps taken in and
// the count advanced to the chain's, as after its last block): a step at the chain's last
// block end may be counted by the loop that made it, or left to the frame loop, which makes
// it alike.
std::string StepDifferences(Sh2Processor& kept, Sh2Processor& chained, bool grants) {
    if (!grants) {
        std::string differences;
        if (kept.chain.timerStepsMade != chained.chain.timerStepsMade) differences += "  other timer steps made\n";
        if (kept.chain.timerCycles != chained.chain.timerCycles) differences += "  the timer's count differs\n";
        return differences;
    }
    for (Sh2Processor* cpu : {&kept, &chained}) {
        cpu->frt->EndChain();
        cpu->frt->AdvanceTo(cpu->cycles);
    }
    if (kept.frt->FRC != chained.frt->FRC || kept.frt->accumulated != chained.frt->accumulated)
        return "  the timer differs\n";
    return "";
}

// `switches` with loops kept in host registers.
Sh2TranslationSwitches KeepingLoops(Sh2TranslationSwitches switches) {
    switches.keepLoopsInRegisters = true;
    return switches;
}

// The random loops' engines: the recompiler that keeps loops in host registers (made with
// `keptSwitches` but for that), the one that translates them as every block, and the
// interpreter.
struct LoopEngines {
    explicit LoopEngines(const Sh2TranslationSwitches& keptSwitches = {}) : kept(KeepingLoops(keptSwitches)) {
        interpreter.cpu->deadlineReached.Disconnect();
    }
    // Fresh engines, counting the timer's steps where `countsSteps`.
    bool Reset(bool countsSteps = false) {
        kept.jit.countsTimerSteps = chained.jit.countsTimerSteps = countsSteps;
        return kept.jit.Reset() && chained.jit.Reset();
    }
    // What the kept run left otherwise than the chained run, the counts at which each called
    // the deadline line among it. Where the timer's steps were granted (`grants`), the
    // deadline they leave may differ: a kept loop that counts a step sets it at the next
    // step's count, the chained blocks at the last count the grant covers, and the frame loop
    // sets it anew before any chain runs again; the timer is compared instead
    // (StepDifferences).
    std::string ChainedDifferences(bool grants = false) {
        std::string differences = Compare("chained", *chained.rig, *kept.rig, true, !grants) +
                                  StepDifferences(*kept.rig->cpu, *chained.rig->cpu, grants);
        if (kept.calls != chained.calls) differences += "  the deadline line was called at other counts\n";
        return differences;
    }
    // What the kept run left otherwise than the interpreter, run as far from `state`: only for
    // a run without events (`isPlain`) whose code (and `far`, at kFarCode) stayed as it was, and that ends off the
    // on-chip registers and where `isComparable` says (the engines may differ on purpose
    // elsewhere).
    std::string InterpreterDifferences(const std::vector<uint16_t>& code, const std::vector<uint8_t>& data,
                                       const Sh2Registers& state, bool isPlain,
                                       bool (*isComparable)(const Sh2Processor&) = nullptr,
                                       const std::vector<uint16_t>& far = {}) {
        std::vector<uint16_t> stored(code.size());
        for (size_t i = 0; i < code.size(); ++i)
            stored[i] = uint16_t(kept.rig->bus->Read(kLoopStart + uint32_t(2 * i), kSizeWord));
        for (size_t i = 0; i < far.size(); ++i)
            if (uint16_t(kept.rig->bus->Read(kFarCode + uint32_t(2 * i), kSizeWord)) != far[i]) return "";
        if (!isPlain || stored != code) return "";
        StartRig(interpreter, code, data, state);
        if (!far.empty()) interpreter.StoreCode(kFarCode, far);
        for (uint32_t i = 0; i < kept.rig->cpu->cycles; ++i) interpreter.Step();
        const auto comparable = [&](const Sh2Processor& cpu) {
            return !IsNearOnChip(cpu) && (!isComparable || isComparable(cpu));
        };
        if (!comparable(*interpreter.cpu) || !comparable(*kept.rig->cpu)) return "";
        return Compare("interpreter", interpreter, *kept.rig, false);
    }
    RecompiledRig kept, chained{false};
    CpuRig interpreter;
};

// `loops` random loops, each run as a kept loop translated with `keptSwitches`, as the chained
// blocks and as the interpreter.
void ExpectRandomLoopsAlike(const Sh2TranslationSwitches& keptSwitches, uint32_t loops) {
    LoopEngines engines(keptSwitches);
    ASSERT_TRUE(engines.Reset());
    RecompiledRig &kept = engines.kept, &chained = engines.chained;
    uint32_t keptLoops = 0;
    for (uint32_t seed = 1; seed <= loops; ++seed) {
        const LoopCase loopCase(seed);
        const auto& [code, data, events, state, isPlain, branchesInside, grant] = loopCase;
        // Granted, on engines that count the timer's steps from their first block on, and the
        // next case on engines that count none.
        if (grant.isGranted) {
            ASSERT_TRUE(engines.Reset(true));
        }
        bool givesBack = true;
        for (RecompiledRig* rig : {&kept, &chained}) {
            loopCase.Start(*rig);
            if (branchesInside) givesBack = RunToDeadline(*rig->rig, code.size()) && givesBack;
            else rig->rig->RunBlock();
        }
        if (grant.isGranted) {
            ASSERT_TRUE(engines.Reset());
        }
        std::string differences = engines.ChainedDifferences(grant.isGranted);
        if (!givesBack) differences += "  the caller's registers not given back\n";
        differences += engines.InterpreterDifferences(code, data, state, isPlain);
        if (kept.rig->cpu->cycles >= 2 * code.size()) ++keptLoops;
        if (!differences.empty()) {
            ADD_FAILURE() << "random loop of seed " << seed << ":\n" << Describe(code, events, *kept.rig) << differences;
            return;
        }
    }
    // Many loops run more than one pass (the rest leave at once).
    EXPECT_GT(keptLoops, loops / 3);
}

TEST(RecompilerLoopTest, KeptLoopsRunAsTheChainedBlockAndAsTheInterpreter) {
    ExpectRandomLoopsAlike({}, RandomCaseCount(kDefaultLoops));
}

// A loop with a branch inside runs copies of the code of its inner blocks: a store into that
// code between runs, as another writer makes it, is run as the chained blocks and the
// interpreter run it.
TEST(RecompilerLoopTest, LoopsWithBranchesInsideRunStoresIntoTheirCode) {
    const std::vector<uint16_t> code = {
        enc::OneRegister(0x4001, 0),  // 00 SHLR R0
        0x8B01,                       // 02 BF to 08
        enc::AddImmediate(1, 1),      // 04
        enc::AddImmediate(1, 2),      // 06
        enc::Dt(3),                   // 08
        0x8BF9,                       // 0A BF to 00
    };
    RecompiledRig kept(true), chained(false);
    for (RecompiledRig* rig : {&kept, &chained}) ASSERT_NE(rig->jit.Reset(), nullptr);
    CpuRig interpreter;
    interpreter.cpu->deadlineReached.Disconnect();
    const std::vector<uint8_t> data(EnginePair::kDataWindowSize);
    Sh2Registers state{};
    state.R[0] = 0x2C5A5;
    state.R[3] = 12;
    CpuRig* rigs[] = {kept.rig.get(), chained.rig.get(), &interpreter};
    for (CpuRig* rig : rigs) StartRig(*rig, code, data, state);
    uint32_t stepped = 0;
    // Into the block past the inner branch, then into the one at its target (the DT: the loop
    // then runs to the deadline).
    const uint32_t stores[] = {4, 8};
    for (size_t run = 0; run <= std::size(stores); ++run) {
        for (RecompiledRig* rig : {&kept, &chained}) {
            rig->Start({1000});
            RunToDeadline(*rig->rig, code.size());
        }
        for (; stepped < kept.rig->cpu->cycles; ++stepped) interpreter.Step();
        EXPECT_EQ(Compare("chained", *chained.rig, *kept.rig, true), "") << "run " << run;
        EXPECT_EQ(Compare("interpreter", interpreter, *kept.rig, false), "") << "run " << run;
        if (run == std::size(stores)) break;
        for (CpuRig* rig : rigs) {
            rig->bus->Write(kLoopStart + stores[run], enc::AddImmediate(int(stores[run]), 1), kSizeWord);
            rig->cpu->PC = kLoopStart;
            rig->cpu->R[3] = 12;
        }
    }
}

// A body, then DT R4 and BF back to its start.
std::vector<uint16_t> CountedLoop(std::vector<uint16_t> body) {
    body.push_back(enc::Dt(4));
    body.push_back(enc::Bf(-int(body.size()) - 2));
    return body;
}

// The loop of `body` (CountedLoop, R4 = `passes`) from `state`, then a BRA to itself that runs
// out the deadlines, kept and as its chained block, with the deadline moved on inside the loop:
// both must end alike, and as the interpreter after as many instructions.
void ExpectCountedLoopRunsAsItsBlock(const char* what, const std::vector<uint16_t>& body, Sh2Registers state,
                                     uint32_t passes = 30) {
    std::vector<uint16_t> code = CountedLoop(body);
    code.insert(code.end(), {enc::Bra(-2), enc::Nop()});
    state.R[4] = passes;
    std::vector<uint8_t> data(EnginePair::kDataWindowSize);
    std::mt19937 random(1);
    for (uint8_t& byte : data) byte = uint8_t(random());
    RecompiledRig kept(true), chained(false);
    for (RecompiledRig* rig : {&kept, &chained}) {
        ASSERT_NE(rig->jit.Reset(), nullptr);
        StartRig(*rig->rig, code, data, state);
        rig->Start({.deadline = 60, .moves = 4, .step = 45});
        RunToLastDeadline(*rig->rig);
    }
    EXPECT_EQ(Compare("chained", *chained.rig, *kept.rig, true), "") << what;
    EXPECT_EQ(kept.rig->cpu->R[4], 0u) << what;
    CpuRig interpreter;
    StartRig(interpreter, code, data, state);
    for (uint32_t i = 0; i < kept.rig->cpu->cycles; ++i) interpreter.Step();
    EXPECT_EQ(Compare("interpreter", interpreter, *kept.rig, false), "") << what;
}

// Loops that keep six registers, two of them in r13 and r14, with a store that goes into SINIT
// through the memory routine (which raises an interrupt) every other pass, in place into work
// RAM high in the others: with the mask open each runs as its chained block does, taking each
// interrupt at the same instruction, its handler seeing MACL as the chained run leaves it, and
// every run of a block gives the caller's r13 and r14 back; masked, it runs many passes as the
// interpreter runs them. The store comes before the interrupt test, or after it before or
// past a product that STS MACL copies, with MACL and the copy read and written after.
TEST(RecompilerLoopTest, ALoopInSixRegistersTakesInterruptsFromItsStoresAndKeepsTheCallersRegisters) {
    constexpr uint32_t kHandler = 0x06005000, kVectors = 0x06006000, kStack = 0x06007000;
    constexpr uint32_t kInPlace = EnginePair::kDataWindow + 0x1800;  // past the longs the loop rewrites
    constexpr uint32_t kDeadline = 1500;
    // MOV.B R9, @R3: SINIT or work RAM high; XOR R10, R3: the other one next pass.
    const uint16_t kStoreAt = 0x2390, kSwitch = 0x23AA;
    struct Case {
        const char* what;
        std::vector<uint16_t> body;
    };
    const Case cases[] = {
        {"the store first",
         {kStoreAt, kSwitch,
          0x6212,                    // MOV.L @R1, R2
          0x0527,                    // MUL.L R2, R5
          0x061A,                    // STS MACL, R6
          0x376C,                    // ADD R6, R7
          0x687D,                    // EXTU.W R7, R8
          0x228A,                    // XOR R8, R2
          0x2122,                    // MOV.L R2, @R1
          enc::AddImmediate(4, 1)}},
        {"the store before the product", {0x6212, kStoreAt, kSwitch, 0x0527, 0x061A, 0x376C, 0x687D, 0x228A, 0x2122,
                                          enc::AddImmediate(4, 1)}},
        {"the store past the product", {0x6212, 0x0527, 0x061A, kStoreAt, kSwitch, 0x376C, 0x687D, 0x228A, 0x2122,
                                        enc::AddImmediate(4, 1)}},
        {"the copy written after", {0x6212, kStoreAt, kSwitch, 0x0527, 0x061A, 0x376C,
                                    0x4601,  // SHLR R6
                                    0x226A,  // XOR R6, R2
                                    0x2122, enc::AddImmediate(4, 1)}},
        {"MACL read and written after", {0x6212, kStoreAt, kSwitch, 0x0527, 0x061A,
                                         0x081A,  // STS MACL, R8
                                         0x378C,  // ADD R8, R7
                                         0x471A,  // LDS R7, MACL
                                         0x226A, 0x2122}},
        {"the copy a factor", {0x6212, kStoreAt, kSwitch,
                               0x0257,  // MUL.L R5, R2
                               0x021A,  // STS MACL, R2
                               0x0927,  // MUL.L R2, R9
                               0x021A,  // STS MACL, R2
                               0x372C,  // ADD R2, R7
                               0x2122, enc::AddImmediate(4, 1)}},
    };
    // The handler counts the interrupts taken in R11 and sums the MACL it finds in R13.
    const std::vector<uint16_t> handler = {enc::AddImmediate(1, 11), 0x0C1A /* STS MACL, R12 */,
                                           0x3DCC /* ADD R12, R13 */, enc::Rte(), enc::Nop()};
    std::vector<uint8_t> data(EnginePair::kDataWindowSize);
    std::mt19937 random(1);
    for (uint8_t& byte : data) byte = uint8_t(random());
    Sh2Registers state{};
    state.R[1] = EnginePair::kDataWindow;
    state.R[3] = kSinit;
    state.R[4] = 200;
    state.R[5] = 0x9E3779B9;
    state.R[9] = 0x5A;
    state.R[10] = kSinit ^ kInPlace;
    state.R[15] = kStack;
    state.VBR = kVectors;
    for (const Case& test : cases) {
        const std::vector<uint16_t> code = CountedLoop(test.body);
        for (const uint32_t mask : {0u, 15u}) {
            state.SR = mask << 4;
            RecompiledRig kept(true), chained(false);
            for (RecompiledRig* rig : {&kept, &chained}) {
                ASSERT_NE(rig->jit.Reset(), nullptr);
                StartRig(*rig->rig, code, data, state);
                rig->rig->StoreCode(kHandler, handler);
                for (uint32_t vector = 0x40; vector < 0x50; ++vector)
                    rig->rig->bus->Write(kVectors + 4 * vector, kHandler, kSizeLong);
                rig->Start({.deadline = kDeadline, .vector = 0x44, .level = 8});
                // A take ends the chain: the next run goes on to the same deadline.
                for (int run = 0; run < 1000 && rig->rig->cpu->cycles < kDeadline; ++run) {
                    rig->rig->cpu->chain.deadline = kDeadline;
                    ASSERT_EQ(RunBlockHolding(*rig->rig, kHeld), kHeld) << test.what << ", mask " << mask << ", run " << run;
                }
            }
            EXPECT_EQ(Compare("chained", *chained.rig, *kept.rig, true), "") << test.what << ", mask " << mask;
            EXPECT_LT(kept.rig->cpu->R[4], 200u) << test.what << ", mask " << mask;
            if (mask == 0) {
                EXPECT_GT(kept.rig->cpu->R[11], 10u) << test.what << ": interrupts taken";
                continue;
            }
            CpuRig interpreter;
            StartRig(interpreter, code, data, state);
            for (uint32_t i = 0; i < kept.rig->cpu->cycles; ++i) interpreter.Step();
            EXPECT_EQ(Compare("interpreter", interpreter, *kept.rig, false), "") << test.what;
        }
    }
}

// Loops that store where a load of the same pass read, the store taking the load's decode of
// the address where nothing between them moved it: at the last long of work RAM high, past it
// (a word loaded in place, a long stored through the bus), in its cache-through mirror (the
// load through its routine), in the mirror every other pass, into the loop's own code (the
// same words again), and with the base, R0 or ecx changed between the two. Each runs as its
// chained block and as the interpreter, with the deadline moved on inside the loop.
TEST(RecompilerLoopTest, StoresAtALoadsAddressRunAsTheChainedBlock) {
    constexpr uint32_t kData = EnginePair::kDataWindow;
    constexpr uint32_t kMirror = 0x20000000;  // R5: the cache-through area's bit
    struct Case {
        const char* what;
        std::vector<uint16_t> body;
        uint32_t r1;
        uint32_t r3 = 0x01010101;  // added to each long
    };
    const uint16_t kLoad = 0x6212, kAdd = 0x323C, kStore = 0x2122;  // MOV.L @R1,R2; ADD R3,R2; MOV.L R2,@R1
    const uint16_t kNext = enc::AddImmediate(1, 6);
    const Case cases[] = {
        {"in place", {kLoad, kAdd, kStore}, kData},
        {"at the last long", {kLoad, kAdd, kStore}, 0x060FFFFC},
        {"a word loaded at the end", {0x6211, kAdd, kStore}, 0x060FFFFE},  // MOV.W @R1,R2
        // The loads after the interrupt test, so that their slow ways go on in the same pass.
        {"in the mirror", {kNext, kLoad, kAdd, kStore}, kData | kMirror},
        {"in the mirror every other pass", {kNext, kLoad, kAdd, kStore, 0x215A}, kData},  // XOR R5,R1
        {"into the loop's code", {kLoad, kAdd, kStore}, kLoopStart, 0},
        {"the base moved between", {kLoad, enc::AddImmediate(4, 1), kStore}, kData},
        {"after a post-increment", {0x6216, kStore}, kData},                         // MOV.L @R1+,R2
        {"R0 moved between", {0x021E, enc::AddImmediate(4, 0), 0x0126}, kData},      // @(R0,R1)
        {"at R0 and the base", {0x021E, kAdd, 0x0126}, kData},
        {"a multiply between", {kLoad, 0x223F, 0x021A, kStore}, kData},              // MULS.W R3,R2; STS MACL,R2
        {"another displacement", {0x5211, kAdd, kStore}, kData},                     // MOV.L @(4,R1),R2
        {"the same displacement", {0x5211, kAdd, 0x1121}, kData},                    // MOV.L R2,@(4,R1)
    };
    for (const Case& test : cases) {
        Sh2Registers state{};
        state.R[0] = 8;
        state.R[1] = test.r1;
        state.R[3] = test.r3;
        state.R[5] = kMirror;
        ExpectCountedLoopRunsAsItsBlock(test.what, test.body, state);
    }
}

// Loops whose SHLL2 R0 scales the index of the load @(R0,Rm) into R0 after it, the load
// reading the table at Rm + 4 * R0 straight away: in place, at the last long of work RAM high
// then past it, from a base below its start, where the sum wraps around 32 bits into it (the
// load's routine), from the cache-through mirror; each size; and where the
// shifted R0 is read after the load or is the load's base too, which scales nothing. Each runs
// as its chained block and as the interpreter, with the deadline moved on inside the loop.
TEST(RecompilerLoopTest, LoadsAtAShiftedIndexRunAsTheChainedBlock) {
    constexpr uint32_t kData = EnginePair::kDataWindow;
    struct Case {
        const char* what;
        std::vector<uint16_t> body;
        uint32_t r7;           // the table
        uint32_t r2 = 0x1234;  // the index's source
    };
    const uint16_t kIndex = enc::Mov(2, 0), kShift = enc::Shll2(0), kLoad = 0x007E;  // MOV.L @(R0,R7),R0
    const uint16_t kSum = enc::Add(0, 3), kNext = enc::AddImmediate(1, 2);  // the next index
    // The checksum step of the compiled C program.
    const std::vector<uint16_t> kChecksum = {enc::Mov(0, 3), enc::Xor(2, 0), enc::AndImmediate(15), kShift, kLoad,
                                             enc::Shlr2(3), enc::Shlr2(3), enc::Shlr2(2), enc::Xor(3, 0)};
    const std::vector<uint16_t> kStep = {kIndex, enc::AndImmediate(0x3F), kShift, kLoad, kSum, kNext};
    const Case cases[] = {
        {"the checksum's step", kChecksum, kData},
        {"in place", kStep, kData + 0x40},
        {"at the last long, then past it", {kIndex, kShift, kLoad, kSum, kNext}, 0x060FFFFC, 0},
        {"from a base below work RAM high", kStep, 0x05FFFFF0, 0x10},
        {"the sum wrapping around 32 bits", {kIndex, kShift, kLoad, kSum, kNext}, kData, 0x40000010},
        {"from the cache-through mirror", kStep, kData | 0x20000000},
        {"a word", {kIndex, enc::AndImmediate(0x3F), kShift, 0x007D, kSum, kNext}, kData},  // MOV.W @(R0,R7),R0
        {"a byte", {kIndex, enc::AndImmediate(0x3F), kShift, 0x007C, kSum, kNext}, kData},  // MOV.B @(R0,R7),R0
        {"the shifted index read after", {kIndex, kShift, 0x017E, kSum, enc::Add(1, 3), kNext}, kData},  // into R1
        {"the index as the base too", {kIndex, enc::AndImmediate(0x3F), kShift, 0x000E, kSum, kNext},
         kData},  // MOV.L @(R0,R0),R0
    };
    for (const Case& test : cases) {
        Sh2Registers state{};
        state.R[2] = test.r2;
        state.R[7] = test.r7;
        ExpectCountedLoopRunsAsItsBlock(test.what, test.body, state, 20);
    }
}

// A loop with a branch inside whose BF/S has a MUL.L in its slot, and whose block after the
// slot starts with STS MACL: the way into that block does not keep the product in eax, so the
// STS reads MACL. Runs as its chained blocks and as the interpreter, with the deadline moved on
// inside the loop.
TEST(RecompilerLoopTest, AProductInABranchSlotReachesTheBlockAfterItThroughMacl) {
    const std::vector<uint16_t> body = {
        enc::OneRegister(0x4001, 0),      // SHLR R0
        enc::BfS(1),                      // BF/S to the ADD
        enc::TwoRegisters(0x0007, 1, 2),  // MUL.L R1,R2 in its slot
        enc::OneRegister(0x001A, 3),      // STS MACL,R3: the block after the slot
        enc::Add(3, 6),
        enc::AddImmediate(1, 1),
    };
    Sh2Registers state{};
    state.R[0] = 0x2C5A5;
    state.R[1] = 3;
    state.R[2] = 5;
    ExpectCountedLoopRunsAsItsBlock("a product in a BF/S slot", body, state);
}

// Random loops with branches inside, interrupted at a deadline (the mask open) by a handler that
// rewrites two words of the loop, the first of one of its blocks and the second of another,
// and returns. Kept, the loop runs on as its chained blocks do: a block whose middle was
// written keeps its old code, one whose start was written is translated again, and one the
// loop had not entered yet is translated from the code as it is when first entered.
TEST(RecompilerLoopTest, StoresFromAnInterruptIntoALoopWithBranchesInsideRunAsItsBlocks) {
    constexpr uint32_t kHandler = 0x06005000, kVectors = 0x06006000, kStack = 0x06007000;
    RecompiledRig kept(true), chained(false);
    for (RecompiledRig* rig : {&kept, &chained}) ASSERT_NE(rig->jit.Reset(), nullptr);
    const uint32_t loops = RandomCaseCount(kDefaultLoops / 2);
    uint32_t rewritten = 0;
    for (uint32_t seed = 1; seed <= loops; ++seed) {
        std::mt19937 random(seed);
        int counter;
        bool branchesInside;
        const std::vector<uint16_t> code = RandomLoop(random, counter, branchesInside, true);
        // The blocks' first words: the loop's, past each branch inside and at its target.
        std::vector<uint32_t> firsts = {0};
        for (uint32_t i = 0; i + 1 < code.size(); ++i) {
            const bool isDelayed = (code[i] & 0xFD00) == 0x8D00;  // BF/S, BT/S
            if ((code[i] & 0xFD00) != 0x8900 && !isDelayed) continue;  // BF, BT
            // (Past the last one's slot lies no block of the loop.)
            if (i + (isDelayed ? 2 : 1) < code.size()) firsts.push_back(i + (isDelayed ? 2 : 1));
            const int32_t target = int32_t(i) + 2 + int8_t(code[i] & 0xFF);
            if (target >= 0 && target < int32_t(code.size())) firsts.push_back(uint32_t(target));
        }
        const uint32_t first = firsts[random() % firsts.size()];
        const uint32_t second = std::min<uint32_t>(firsts[random() % firsts.size()] + 1, uint32_t(code.size() - 1));
        const auto newWord = [&random] {
            switch (random() % 4) {
            case 0: return enc::LdsMacl(int(random() % 16));
            case 1: return enc::Nop();
            default: return enc::AddImmediate(int(random() % 256), int(random() % 16));
            }
        };
        const uint16_t firstWord = newWord(), secondWord = newWord();
        // MOV.L @(L0), R1; MOV.L @(L1), R2; MOV.W R2, @R1; the same with L2 and L3; RTE; NOP;
        // then the literals L0-L3.
        std::vector<uint16_t> handler = {0xD103, 0xD204, 0x2121, 0xD104, 0xD204, 0x2121, enc::Rte(), enc::Nop()};
        for (const uint32_t literal : {kLoopStart + 2 * first, uint32_t(firstWord), kLoopStart + 2 * second,
                                       uint32_t(secondWord)})
            handler.insert(handler.end(), {uint16_t(literal >> 16), uint16_t(literal)});
        std::vector<uint8_t> data(EnginePair::kDataWindowSize);
        for (uint8_t& byte : data) byte = uint8_t(random());
        Events events;
        events.deadline = 1 + random() % 200;
        events.moves = 1 + random() % 4;
        events.step = 1 + random() % 100;
        events.raiseAtCall = 1 + random() % events.moves;
        events.level = uint8_t(1 + random() % 15);
        events.vector = uint8_t(0x40 + random() % 16);
        Sh2Registers state = RandomLoopRegisters(random, false);
        state.R[15] = kStack;
        state.VBR = kVectors;
        state.SR &= ~0xF0u;
        if (counter >= 0) state.R[counter] = 2 + random() % 300;
        for (RecompiledRig* rig : {&kept, &chained}) {
            StartRig(*rig->rig, code, data, state);
            rig->rig->StoreCode(kHandler, handler);
            for (uint32_t vector = 0x40; vector < 0x50; ++vector)
                rig->rig->bus->Write(kVectors + 4 * vector, kHandler, kSizeLong);
            rig->Start(events);
            RunToLastDeadline(*rig->rig);
        }
        std::string differences = Compare("chained", *chained.rig, *kept.rig, true);
        if (kept.calls != chained.calls) differences += "  the deadline line was called at other counts\n";
        if (uint16_t(kept.rig->bus->Read(kLoopStart + 2 * first, kSizeWord)) != code[first]) ++rewritten;
        if (!differences.empty()) {
            char text[96];
            std::snprintf(text, sizeof text, "  the handler writes %04X at %08X and %04X at %08X\n", firstWord,
                          kLoopStart + 2 * first, secondWord, kLoopStart + 2 * second);
            ADD_FAILURE() << "random loop of seed " << seed << ":\n" << Describe(code, events, *kept.rig) << text
                          << differences;
            return;
        }
    }
    // Most handlers ran and changed the code.
    EXPECT_GT(rewritten, loops / 2);
}

}  // namespace

// Random loops that call run as a trace, against the same recompiler translating every block
// and, where nothing outside the code and the data decides the run, against the interpreter:
// with deadlines that fall inside and are moved on, interrupts raised at a deadline and by a
// store's memory routine (the mask open, a handler that returns), stores into the trace's own
// code through registers that point at it, and returns elsewhere where the routine changed
// the PR it pops. The trace is taken for most of them.
void ExpectRandomCallLoopsAlike(const Sh2TranslationSwitches& keptSwitches, uint32_t loops) {
    LoopEngines engines(keptSwitches);
    ASSERT_TRUE(engines.Reset());
    RecompiledRig &kept = engines.kept, &chained = engines.chained;
    uint32_t traces = 0;
    for (uint32_t seed = 1; seed <= loops; ++seed) {
        // Fresh caches: a JSR through a literal that a store changed may have gone anywhere,
        // into code that memory no longer holds.
        ASSERT_TRUE(engines.Reset());
        const CallLoopCase loopCase(seed);
        const auto& [code, far, data, events, state, isPlain, grant, loop, firstBlock] = loopCase;
        if (grant.isGranted) {
            ASSERT_TRUE(engines.Reset(true));
        }
        for (RecompiledRig* rig : {&kept, &chained}) {
            loopCase.Start(*rig);
            RunToLastDeadline(*rig->rig);
        }
        std::string differences = engines.ChainedDifferences(grant.isGranted);
        // A store through R15 into the pushed PR may send the return where the engines differ
        // on purpose (invalid words); only runs that end in the code are compared.
        differences += engines.InterpreterDifferences(
            code, data, state, isPlain,
            [](const Sh2Processor& cpu) { return cpu.PC - kLoopStart < kCodeBytes || cpu.PC - kFarCode < kCodeBytes; }, far);
        // A trace at the loop's start was translated from more words than its first block's.
        const std::vector<uint32_t> words(code.begin() + (loop - kLoopStart) / 2, code.end());
        const CompiledBlock* filed = kept.jit.FiledBlock(loop);
        if (filed && kept.jit.IsTranslatedFrom(filed, words.data(), firstBlock + 1)) ++traces;
        if (!differences.empty()) {
            ADD_FAILURE() << "random loop that calls, seed " << seed << ":\n" << Describe(code, events, *kept.rig)
                          << differences;
            return;
        }
    }
    EXPECT_GT(traces, loops / 2);
}

TEST(RecompilerLoopTest, LoopsThatCallRunAsTheirChainedBlocksAndAsTheInterpreter) {
    ExpectRandomCallLoopsAlike({}, RandomCaseCount(kDefaultLoops));
}

// The forms that only some hosts take, each forced alone on the kept engine: longs loaded and
// stored without MOVBE, and the work RAM high lookup and its store map above 2 GB, reached
// through registers. A quarter of the random loops, and of the loops that call, each.
const Sh2TranslationSwitches kFormsOfOtherHosts[] = {{.isUsingMovbe = false}, {.isMappingLookupLow = false}};
const char* FormName(const Sh2TranslationSwitches& form) {
    return form.isUsingMovbe ? "the lookup mapped high" : "without MOVBE";
}

TEST(RecompilerLoopTest, KeptLoopsRunAlikeInTheFormsOfOtherHosts) {
    for (const Sh2TranslationSwitches& form : kFormsOfOtherHosts) {
        SCOPED_TRACE(FormName(form));
        ExpectRandomLoopsAlike(form, RandomCaseCount(kDefaultLoops / 4));
    }
}

TEST(RecompilerLoopTest, LoopsThatCallRunAlikeInTheFormsOfOtherHosts) {
    for (const Sh2TranslationSwitches& form : kFormsOfOtherHosts) {
        SCOPED_TRACE(FormName(form));
        ExpectRandomCallLoopsAlike(form, RandomCaseCount(kDefaultLoops / 4));
    }
}

// The short-block step of sh2-engines up to its skip: on the long in R2 with its top byte in
// R0, R3 += the long where bit 24 is set, else R3 ^= the long >> 1 (in R7), and R6 += 1 where
// bit 25 is set.
std::vector<uint16_t> ShortBlockStep() {
    return {
        enc::TstImmediate(1),  // T when bit 24 is clear
        enc::Bt(1),            // to even
        enc::Bra(3),           // to join
        enc::Add(2, 3),        // (the slot)
        enc::Mov(2, 7),        // even
        0x4701,                // SHLR R7
        0x237A,                // XOR R7, R3
        enc::TstImmediate(2),  // join
        enc::Bt(0),            // to skip
        enc::AddImmediate(1, 6),
    };
}

constexpr uint32_t kCallHandler = 0x06005000, kCallVectors = 0x06006000, kCallStackTop = 0x06007000;

// The data window of a call case, the same bytes each time, and the state that walks its first
// 300 longs: R1 at the window, R4 the count.
std::vector<uint8_t> CallCaseData() {
    std::vector<uint8_t> data(EnginePair::kDataWindowSize);
    std::mt19937 random(7);
    for (uint8_t& byte : data) byte = uint8_t(random());
    return data;
}
Sh2Registers CallCaseState() {
    Sh2Registers state{};
    state.R[1] = EnginePair::kDataWindow;
    state.R[4] = 300;
    return state;
}

// A case of a loop that calls: `code` run from `state` on the kept and the chained recompiler
// up to the deadline of `events`, with `stored` (each an address and its words) beside it, a
// handler at kCallHandler among them, where every vector from 0x40 on points. Granted
// (`grants`), the blocks count the timer's steps up to the deadline as the frame loop grants
// them; else a run that a take ends goes on to the same deadline. Returns what the kept run
// left otherwise than the chained run (the timer's steps among it).
std::string RunCallCase(LoopEngines& engines, const std::vector<uint16_t>& code, const std::vector<uint8_t>& data,
                        const Sh2Registers& state, const Events& events, bool grants,
                        const std::vector<std::pair<uint32_t, std::vector<uint16_t>>>& stored) {
    // Granted, the blocks count the timer's steps as the frame loop's do.
    if (!engines.Reset(grants)) return "  the recompilers did not reset\n";
    for (RecompiledRig* rig : {&engines.kept, &engines.chained}) {
        StartRig(*rig->rig, code, data, state);
        for (const auto& [address, words] : stored) rig->rig->StoreCode(address, words);
        for (uint32_t vector = 0x40; vector < 0x50; ++vector)
            rig->rig->bus->Write(kCallVectors + 4 * vector, kCallHandler, kSizeLong);
        rig->Start(events);
        Sh2ChainShare& chain = rig->rig->cpu->chain;
        if (grants) {
            // Every step below the event granted.
            GrantSteps(*rig->rig->cpu, events.deadline, 8, events.deadline / 8);
            RunToLastDeadline(*rig->rig);
            continue;
        }
        // A take ends the chain: the next run goes on to the same deadline. Every run
        // gives the caller's borrowed registers back.
        for (int run = 0; run < 100000 && rig->rig->cpu->cycles < events.deadline; ++run) {
            chain.deadline = events.deadline;
            if (RunBlockHolding(*rig->rig, kHeld) != kHeld) return "  the caller's registers not given back\n";
        }
    }
    return engines.ChainedDifferences(grants);
}

// A loop that calls a routine which branches on its data both ways (BT to one piece, BRA past
// it from the other; BT over one instruction), kept as a trace whose branches are made as
// selects, with one thing more in the routine per case: a store into the trace's own code
// (the start of the routine's second piece, so that its block is translated again), a return
// address changed on the stack (the return skips the DT and runs one instruction more), a
// store into SINIT that raises an interrupt (the mask open, a handler that sums the addresses
// it returns to), once or every other pass (a store in place in the others, so that the trace
// runs on past its entry), after the routine's first block's first plain instruction or as
// that instruction; and a routine that leaves PR in its register. Each runs, giving the
// caller's r13, r14 and rbp back, as its chained blocks do, and where nothing but the code
// and the data decide, as the interpreter runs it; and, but for the interrupts, again with the
// timer's steps granted to the chain every 8 instructions, which both count alike.
TEST(RecompilerLoopTest, ALoopThatCallsRunsAsItsChainedBlocksWhateverItsRoutineDoes) {
    constexpr uint32_t kRoutine = kLoopStart + 0x12;
    struct Case {
        const char* what;
        std::vector<uint16_t> extra;  // at the routine's start, past its pushes
        bool isPlain;  // for the interpreter too
        bool raises;   // an interrupt at each store into SINIT
        std::vector<uint16_t> first = {};  // at the routine's start, before its pushes
        bool pushesPr = true;              // the routine pushes PR and pops it before its return
    };
    const Case cases[] = {
        {"nothing more", {}, true, false},
        {"PR left in its register", {}, true, false, {}, false},
        {"a store into the routine's second piece", {0x2891}, false, false},                // MOV.W R9, @R8
        {"the return address changed", {enc::TstImmediate(4), enc::Bt(0), 0x1FE1}, true, false},  // MOV.L R14, @(4, R15)
        {"a store into SINIT", {0x23A0}, false, true},                                      // MOV.B R10, @R3
        // MOV.B R10, @R13; XOR R5, R13: SINIT and work RAM high by turns.
        {"a store into SINIT every other pass", {0x2DA0, 0x2D5A}, false, true},
        {"a store into SINIT first every other pass", {}, false, true, {0x2DA0, 0x2D5A}, false},
    };
    LoopEngines engines;
    for (const bool grants : {false, true})
    for (const Case& c : cases) {
        if (grants && c.raises) continue;
        std::vector<uint16_t> code = {
            enc::MovLLoadPostIncrement(1, 2),  // 00 loop: R2 = @R1+
            enc::Mov(2, 0),                    // 02
            0x4029,                            // 04 SHLR16 R0
            0,                                 // 06 BSR routine
            0x4019,                            // 08 (the slot) SHLR8 R0
            enc::Dt(4),                        // 0A
            enc::Bf(-8),                       // 0C back to loop
            enc::Bra(-2),                      // 0E here on, to the deadline
            enc::Nop(),                        // 10 (the slot)
        };
        code[3] = enc::Bsr(int(kRoutine - (kLoopStart + 0x06) - 4) / 2);
        code.insert(code.end(), c.first.begin(), c.first.end());
        if (c.pushesPr) code.push_back(enc::StsLPr(15));
        code.push_back(enc::MovLStorePreDecrement(7, 15));
        code.insert(code.end(), c.extra.begin(), c.extra.end());
        std::vector<uint16_t> routine = ShortBlockStep();
        routine.insert(routine.end(), {enc::MovLLoadPostIncrement(15, 7), enc::LdsLPr(15), enc::Rts(), enc::Nop()});  // skip
        if (!c.pushesPr) routine.erase(routine.end() - 3);  // no LDS.L @R15+, PR
        const uint32_t second = kLoopStart + 2 * uint32_t(code.size() + 4);  // `even`
        code.insert(code.end(), routine.begin(), routine.end());
        const std::vector<uint8_t> data = CallCaseData();
        Sh2Registers state = CallCaseState();
        state.R[3] = kSinit;
        state.R[8] = second;
        state.R[9] = enc::AddImmediate(3, 5);
        state.R[5] = kSinit ^ (kCallStackTop - 0x800);
        state.R[13] = kSinit;
        state.R[14] = kLoopStart + 0x0C;  // the BF: a return there skips the DT
        state.R[15] = kCallStackTop;
        state.VBR = kCallVectors;
        const Events events{.deadline = 40000, .vector = 0x44, .level = uint8_t(c.raises ? 8 : 0)};
        const std::vector<uint16_t> handler = {enc::MovLLoad(15, 12), enc::Add(12, 11), enc::Rte(), enc::Nop()};
        EXPECT_EQ(RunCallCase(engines, code, data, state, events, grants, {{kCallHandler, handler}}), "") << c.what;
        const Sh2Processor& kept = *engines.kept.rig->cpu;
        if (c.raises) {
            EXPECT_GT(kept.R[11], 0u) << c.what << ": an interrupt taken";
        }
        if (grants) {
            // Over a thousand steps, by 6 counts each, as the frame loop took them in.
            EXPECT_GT(kept.frt->FRC, 6000u) << c.what << ": steps made in the chain";
        }
        EXPECT_GE(kept.cycles, events.deadline) << c.what;
        if (!c.isPlain) continue;
        StartRig(engines.interpreter, code, data, state);
        for (uint32_t i = 0; i < kept.cycles; ++i) engines.interpreter.Step();
        EXPECT_EQ(Compare("interpreter", engines.interpreter, *engines.kept.rig, false), "") << c.what;
    }
}

// A loop that calls a routine at 12 on each long of the data, the routine's push of R7 last.
std::vector<uint16_t> LoopCallingARoutine() {
    return {
        enc::MovLLoadPostIncrement(1, 2),  // 00 loop: R2 = @R1+
        enc::Mov(2, 0),                    // 02
        0x4029,                            // 04 SHLR16 R0
        enc::Bsr(4),                       // 06 BSR routine
        0x4019,                            // 08 (the slot) SHLR8 R0
        enc::Dt(4),                        // 0A
        enc::Bf(-8),                       // 0C back to loop
        enc::Bra(-2),                      // 0E here on, to the deadline
        enc::Nop(),                        // 10 (the slot)
        enc::MovLStorePreDecrement(7, 15), // 12 routine: save R7
    };
}

// RunCallCase with no interrupt, to a deadline of 40,000, then the interpreter as many
// instructions from the same start, whose state must be the kept run's.
std::string RunCallCaseAsTheInterpreter(LoopEngines& engines, const std::vector<uint16_t>& code,
                                        const std::vector<uint8_t>& data, const Sh2Registers& state, bool grants) {
    const Events events{.deadline = 40000};
    std::string differences = RunCallCase(engines, code, data, state, events, grants, {});
    const Sh2Processor& kept = *engines.kept.rig->cpu;
    if (kept.cycles < events.deadline) differences += "  the kept run stopped before the deadline\n";
    StartRig(engines.interpreter, code, data, state);
    for (uint32_t i = 0; i < kept.cycles; ++i) engines.interpreter.Step();
    return differences + Compare("interpreter", engines.interpreter, *engines.kept.rig, false);
}

// A loop that calls the short-block step, whose last select adds 1 or -1 to a register on one
// way and writes none on the other, in each form: BT or BF, the add in the way not taken or in
// the taken one (the other a BRA over it), on R3, which the first select writes too, or on R6.
// Each runs as its chained blocks do and as the interpreter does, and again with the timer's
// steps granted to the chain every 8 instructions.
TEST(RecompilerLoopTest, ALoopThatCallsAStepOnTRunsAsItsChainedBlocks) {
    struct Case {
        const char* what;
        bool isBf;
        bool isTakenWay;  // the add at the branch's target, past a BRA from the other way
        int8_t step;
        int reg;
    };
    const Case cases[] = {
        {"BT over ADD #1, R6", false, false, 1, 6},
        {"BF over ADD #-1, R6", true, false, -1, 6},
        {"BT to ADD #-1, R6", false, true, -1, 6},
        {"BF to ADD #1, R6", true, true, 1, 6},
        {"BF over ADD #1, R3", true, false, 1, 3},
        {"BT to ADD #-1, R3", false, true, -1, 3},
    };
    LoopEngines engines;
    for (const bool grants : {false, true})
    for (const Case& c : cases) {
        std::vector<uint16_t> code = LoopCallingARoutine();
        std::vector<uint16_t> step = ShortBlockStep();
        step.resize(step.size() - 2);  // up to its second TST
        const uint16_t add = enc::AddImmediate(c.step, c.reg);
        if (c.isTakenWay) step.insert(step.end(), {c.isBf ? enc::Bf(1) : enc::Bt(1), enc::Bra(1), enc::Nop(), add});
        else step.insert(step.end(), {c.isBf ? enc::Bf(0) : enc::Bt(0), add});
        code.insert(code.end(), step.begin(), step.end());
        code.insert(code.end(), {enc::Rts(), enc::MovLLoadPostIncrement(15, 7)});  // skip
        const std::vector<uint8_t> data = CallCaseData();
        Sh2Registers state = CallCaseState();
        state.R[6] = 0x7FFFFFFF;  // the add's carry and overflow, which T does not take
        state.R[15] = kCallStackTop;
        EXPECT_EQ(RunCallCaseAsTheInterpreter(engines, code, data, state, grants), "") << c.what;
    }
}

// A loop that calls a routine whose BT makes a select, with the routine's return after the
// join: a way in place that writes the register the TST before the BT reads (the TST then comes
// before the ways), a pop after the join that reads in place, or in the cache-through mirror,
// where the select is not made and the branch goes on from T. Each runs as its chained blocks
// do and as the interpreter does.
TEST(RecompilerLoopTest, ALoopThatCallsASelectBeforeItsReturnRunsAsItsChainedBlocks) {
    struct Case {
        const char* what;
        std::vector<uint16_t> ways;  // from the BT to the join, at the BT's target the way taken
        uint32_t stackTop;
    };
    const std::vector<uint16_t> writesR0 = {
        enc::Bt(2),                // to taken
        enc::Mov(2, 0),            // R0 = R2
        enc::Bra(1),               // to join
        enc::Add(2, 3),            // (the slot) R3 += R2
        enc::AddImmediate(1, 0),   // taken: R0 += 1, in place
    };
    const std::vector<uint16_t> writesR3 = {enc::Bt(0), enc::Add(2, 3)};
    const Case cases[] = {
        {"the way in place writing R0", writesR0, kCallStackTop},
        {"the way in place writing R0, the stack in the mirror", writesR0, kCallStackTop | 0x20000000},
        {"a way writing R3", writesR3, kCallStackTop},
        {"a way writing R3, the stack in the mirror", writesR3, kCallStackTop | 0x20000000},
    };
    LoopEngines engines;
    for (const bool grants : {false, true})
    for (const Case& c : cases) {
        std::vector<uint16_t> code = LoopCallingARoutine();
        code.insert(code.end(), {enc::Mov(2, 7), enc::TstImmediate(1)});  // R7 = the long; T when bit 24 is clear
        code.insert(code.end(), c.ways.begin(), c.ways.end());
        code.insert(code.end(), {enc::MovLLoadPostIncrement(15, 7), enc::Rts(), enc::Add(7, 6)});  // join
        const std::vector<uint8_t> data = CallCaseData();
        Sh2Registers state = CallCaseState();
        state.R[15] = c.stackTop;
        EXPECT_EQ(RunCallCaseAsTheInterpreter(engines, code, data, state, grants), "") << c.what;
    }
}

// A loop that calls a routine as compiled C calls it: MOV.L of the routine's address from a
// literal, then JSR through that register with an instruction in its slot; the routine is the
// short-block step of sh2-engines (a push, BT either way, BRA, RTS with the pop in its slot),
// placed before the loop or far after it, and a second routine beside it that writes the
// first's address back into the literal. Kept as a trace, each case runs as its chained
// blocks do, and where nothing but the code and the data decide, as the interpreter runs it;
// the plain ones again with the timer's steps granted to the chain every 8 instructions.
// The trace must go where the register points when the JSR runs, whatever the literal held
// when it was translated: the literal changed between passes (the other routine called then),
// the register changed by an interrupt's handler between the MOV.L and the JSR, the slot
// writing the register the JSR reads; and it must make every block's interrupt test and
// deadline in the routine as its blocks do. Hoisted, the MOV.L lies before the loop (R9 loaded
// once, the loop's start past it) and the trace calls where R9 pointed when it was translated:
// then it must go where R9 points whatever changed it: the routines (each to the other, or
// the routine restoring it from the stack before its return), the loop itself every pass, or
// an interrupt's handler raised in each routine. With the stack in the cache-through mirror,
// the step's pop goes through its memory routine, past the select that reads it in place.
TEST(RecompilerLoopTest, ALoopThatCallsThroughALiteralRunsAsItsChainedBlocks) {
    constexpr uint32_t kFarRoutine = kLoopStart + 0x400;
    struct Case {
        const char* what;
        bool isFar;                      // the routines at kFarRoutine, else before the loop
        std::vector<uint16_t> inRoutine;  // at the routine's start, past its push
        uint16_t slot;                    // of the JSR, 0 for the argument's SHLR8 R0
        std::vector<uint16_t> atReturn;   // past the DT the loop returns to
        std::vector<uint16_t> handler;    // past its count in R11
        Events events;
        bool isPlain;  // for the interpreter and the timer's grants too
        // A second MOV.L and JSR after the first's return, and the step's count alone in the
        // routine, so that the trace's code fits its slot.
        bool callsTwice = false;
        bool isHoisted = false;  // the MOV.L of R9 before the loop, the JSR through R9
        std::vector<uint16_t> inB = {};  // in the second routine, before its return
        uint32_t stackTop = kCallStackTop;
    };
    const std::vector<uint16_t> storesB = {enc::MovLStore(9, 12)};  // the next pass calls B
    const std::vector<uint16_t> switchesR9 = {0x29EA};  // XOR R14, R9: R9 to the other routine
    const Events plain{.deadline = 40000};
    const Events raises{.deadline = 40000, .vector = 0x44, .level = 8};
    const Case cases[] = {
        {"the routine before the loop", false, {}, 0, {}, {}, plain, true},
        {"the routine far after the loop", true, {}, 0, {}, {}, plain, true},
        {"the literal changed between passes", false, storesB, 0, {}, {}, plain, true},
        {"the literal changed, far after", true, storesB, 0, {}, {}, plain, true},
        {"the literal changed, the slot writing the register", false, storesB, enc::Mov(10, 8), {}, {}, plain, true},
        {"the register changed by a handler", false, {}, 0, {0x2DA0}, {enc::Mov(9, 8)}, raises, false},  // MOV.B R10, @R13
        {"an interrupt in the routine", false, {0x2DA0}, 0, {}, {}, raises, false},
        {"deadlines in the routine", false, {}, 0, {}, {}, {.deadline = 3, .moves = 4000, .step = 5}, false},
        {"deadlines in the routine, far after", true, {}, 0, {}, {}, {.deadline = 4, .moves = 4000, .step = 3}, false},
        // The pop in the step's last select reads where the select reads nothing in place.
        {"the stack in the cache-through mirror", false, {}, 0, {}, {}, plain, true, false, false, {}, kCallStackTop | 0x20000000},
        {"two calls", false, {}, 0, {}, {}, plain, true, true},
        {"two calls, the literal changed", true, storesB, 0, {}, {}, plain, true, true},
        {"two calls, deadlines in the routine", false, {}, 0, {}, {}, {.deadline = 5, .moves = 4000, .step = 7}, false, true},
        {"hoisted, the routine before the loop", false, {}, 0, {}, {}, plain, true, false, true},
        {"hoisted, the routine far after the loop", true, {}, 0, {}, {}, plain, true, false, true},
        {"hoisted, R9 changed and restored in the routine", false,
         {enc::MovLStorePreDecrement(9, 15), switchesR9[0], enc::MovLLoadPostIncrement(15, 9)}, 0, {}, {}, plain, true, false, true},
        {"hoisted, R9 changed by the routines", false, switchesR9, 0, {}, {}, plain, true, false, true, switchesR9},
        {"hoisted, R9 changed by the routines, far after", true, switchesR9, 0, {}, {}, plain, true, false, true, switchesR9},
        {"hoisted, R9 changed every pass", true, {}, 0, switchesR9, {}, plain, true, false, true},
        {"hoisted, R9 changed by a handler", false, {0x2DA0}, 0, {}, switchesR9, raises, false, false, true, {0x2DA0}},
        // The first deadline past the loop's first pass, which runs the blocks from the MOV.L.
        {"hoisted, deadlines in the routine", true, {}, 0, {}, {}, {.deadline = 40, .moves = 4000, .step = 3}, false, false, true},
    };
    LoopEngines engines;
    for (const bool grants : {false, true})
    for (const Case& c : cases) {
        if (grants && !c.isPlain) continue;
        // Routine A, the step with a push, and B, which writes A's address back into the literal.
        std::vector<uint16_t> routines = {enc::MovLStorePreDecrement(7, 15)};
        routines.insert(routines.end(), c.inRoutine.begin(), c.inRoutine.end());
        const std::vector<uint16_t> step =
            c.callsTwice ? std::vector<uint16_t>{enc::TstImmediate(2), enc::Bt(0), enc::AddImmediate(1, 6)} : ShortBlockStep();
        routines.insert(routines.end(), step.begin(), step.end());
        routines.insert(routines.end(), {enc::Rts(), enc::MovLLoadPostIncrement(15, 7)});  // skip
        const uint32_t routineB = uint32_t(routines.size());
        routines.push_back(enc::MovLStore(10, 12));
        routines.insert(routines.end(), c.inB.begin(), c.inB.end());
        routines.insert(routines.end(), {enc::Rts(), enc::AddImmediate(3, 5)});
        // The loop, at kLoopStart, or past a BRA to it and the routines.
        std::vector<uint16_t> code;
        if (!c.isFar) {
            code = {enc::Bra(int(routines.size())), enc::Nop()};
            code.insert(code.end(), routines.begin(), routines.end());
        }
        const uint32_t routinesAt = c.isFar ? kFarRoutine : kLoopStart + 4;
        const size_t load = code.size();
        const size_t first = load + (c.isHoisted ? 1 : 0);  // the loop's first instruction
        const uint32_t loop = kLoopStart + 2 * uint32_t(first);
        const int called = c.isHoisted ? 9 : 8;
        const uint16_t jsr = enc::Jsr(called);
        code.insert(code.end(), {0, enc::MovLLoadPostIncrement(1, 2), enc::Mov(2, 0), 0x4029});  // MOV.L, SHLR16 R0
        if (c.slot) code.push_back(0x4019);  // SHLR8 R0 before the JSR
        code.insert(code.end(), {jsr, c.slot ? c.slot : uint16_t(0x4019)});
        const size_t second = code.size();
        if (c.callsTwice) code.insert(code.end(), {0, enc::Jsr(8), enc::Nop()});
        code.push_back(enc::Dt(4));
        code.insert(code.end(), c.atReturn.begin(), c.atReturn.end());
        code.push_back(enc::Bf(int(first) - int(code.size()) - 2));
        code.insert(code.end(), {enc::Bra(-2), enc::Nop()});  // here on, to the deadline
        if (code.size() % 2) code.push_back(enc::Nop());
        const uint32_t literal = kLoopStart + 2 * uint32_t(code.size());
        const uint32_t loadAt = kLoopStart + 2 * uint32_t(load);
        code[load] = enc::MovLLoadPcRelative(int(literal - ((loadAt + 4) & ~3u)) / 4, called);
        const uint32_t secondAt = kLoopStart + 2 * uint32_t(second);
        if (c.callsTwice) code[second] = enc::MovLLoadPcRelative(int(literal - ((secondAt + 4) & ~3u)) / 4, 8);
        code.insert(code.end(), {uint16_t(routinesAt >> 16), uint16_t(routinesAt)});
        ASSERT_LE(code.size() * 2, kCodeBytes) << c.what;

        const std::vector<uint8_t> data = CallCaseData();
        Sh2Registers state = CallCaseState();
        state.R[9] = routinesAt + 2 * routineB;
        state.R[10] = routinesAt;
        state.R[12] = literal;
        state.R[13] = kSinit;
        state.R[14] = routinesAt ^ state.R[9];
        state.R[15] = c.stackTop;
        state.VBR = kCallVectors;
        std::vector<uint16_t> handler = {enc::AddImmediate(1, 11)};
        handler.insert(handler.end(), c.handler.begin(), c.handler.end());
        handler.insert(handler.end(), {enc::Rte(), enc::Nop()});
        std::vector<std::pair<uint32_t, std::vector<uint16_t>>> stored = {{kCallHandler, handler}};
        if (c.isFar) stored.push_back({kFarRoutine, routines});
        EXPECT_EQ(RunCallCase(engines, code, data, state, c.events, grants, stored), "") << c.what;
        const Sh2Processor& kept = *engines.kept.rig->cpu;
        if (c.events.level) {
            EXPECT_GT(kept.R[11], 0u) << c.what << ": an interrupt taken";
        }
        // The trace at the loop's start was translated from more words than its first block's.
        const auto jsrAt = std::find(code.begin(), code.end(), jsr);
        const std::vector<uint32_t> words(code.begin() + ptrdiff_t(first), jsrAt + 3);
        const CompiledBlock* filed = engines.kept.jit.FiledBlock(loop);
        EXPECT_TRUE(filed && engines.kept.jit.IsTranslatedFrom(filed, words.data(), words.size())) << c.what;

        EXPECT_GE(kept.cycles, c.events.deadline) << c.what;
        if (!c.isPlain) continue;
        StartRig(engines.interpreter, code, data, state);
        for (const auto& [address, words] : stored) engines.interpreter.StoreCode(address, words);
        for (uint32_t i = 0; i < kept.cycles; ++i) engines.interpreter.Step();
        EXPECT_EQ(Compare("interpreter", engines.interpreter, *engines.kept.rig, false), "") << c.what;
        // Both routines ran where the literal or R9 changed.
        if (c.inRoutine == storesB || c.inRoutine == switchesR9 || c.atReturn == switchesR9) {
            EXPECT_NE(kept.R[5], state.R[5]) << c.what << ": the second routine ran";
        }
    }
}
