// The recompiler under the frame loop translates a bounded number of blocks a frame, by
// count: code that writes its own first word back is translated once, code that changes it
// each pass at most a few times a frame, code in memory without a lookup (VDP2 VRAM, sound
// RAM) never, a walk through many blocks or through zeroed memory no more than the frame's
// budget; the misses it does not translate run on the interpreter's steps. The programs end
// with the registers and memory the interpreter leaves.
#include <string>
#include <vector>

#include "sh2/translation_budget.h"
#include "tests/machine/machine_rig.h"

namespace {

using Budget = Sh2TranslationBudget;

// The words of a program at `base`; it counts in R3 and runs R5 passes (R2 holds `base`),
// then spins at its end.
struct Program {
    const char* name;
    uint32_t base;
    uint32_t passes;
    std::vector<uint16_t> (*code)();
    uint32_t end;  // the spin's offset from base
};

// A three-instruction loop.
std::vector<uint16_t> Loop() {
    return {enc::AddImmediate(1, 3), enc::Dt(5), enc::Bf(-4), enc::Bra(-2), enc::Nop()};
}
// A loop that stores its own first word back, as it is.
std::vector<uint16_t> StoresItsFirstWord() {
    return {enc::AddImmediate(1, 3), enc::MovWLoad(2, 0), enc::MovWStore(0, 2), enc::Dt(5), enc::Bf(-6),
            enc::Bra(-2), enc::Nop()};
}
// A loop whose first word turns between ADD #1, R3 and ADD #2, R3 each pass.
std::vector<uint16_t> ChangesItsFirstWord() {
    return {enc::AddImmediate(1, 3), enc::MovWLoad(2, 0), enc::XorImmediate(3), enc::MovWStore(0, 2), enc::Dt(5),
            enc::Bf(-7), enc::Bra(-2), enc::Nop()};
}
// A pass through kBlocks blocks of three instructions, eight bytes apart.
constexpr int kBlocks = 400;
std::vector<uint16_t> ManyBlocks() {
    std::vector<uint16_t> code;
    for (int i = 0; i < kBlocks - 1; ++i)
        code.insert(code.end(), {enc::AddImmediate(1, 3), enc::Bra(1), enc::Nop(), enc::Nop()});
    code.insert(code.end(), {enc::Dt(5), enc::Bt(1), enc::Bra(-4 * kBlocks), enc::Nop(), enc::Bra(-2), enc::Nop()});
    return code;
}
std::vector<uint16_t> Nothing() { return {}; }

const Program kStoresItsFirstWord{"stores its first word back", 0x06010000, 200000, StoresItsFirstWord, 10};
const Program kChangesItsFirstWord{"changes its first word", 0x06010000, 150000, ChangesItsFirstWord, 12};
const Program kInVdp2Vram{"a loop in VDP2 VRAM", 0x05E00000, 200000, Loop, 6};
const Program kInSoundRam{"a loop in sound RAM", 0x05A00000, 200000, Loop, 6};
// Long enough for every block to be translated within the budgets of its frames.
const Program kManyBlocks{"a walk through 400 blocks", 0x06010000, 2500, ManyBlocks, 8 * kBlocks};
const Program kZeroedMemory{"a jump into zeroed work RAM", 0x06020000, 0, Nothing, 0};

// The reset vectors to 0x400, which clears SR (the engines' power-on SRs differ), loads R2
// with the program's base and R5 with its passes and jumps there.
BiosImage StartImage(const Program& program) {
    BiosImage image;
    image.Long(0, 0x400).Long(4, 0x06004000);
    const uint16_t start[] = {enc::MovImmediate(0, 0), enc::LdcSr(0),  enc::MovLLoadPcRelative(2, 2),
                              enc::MovLLoadPcRelative(3, 5), enc::Jmp(2), enc::Nop()};
    for (uint32_t i = 0; i < std::size(start); ++i) image.Word(0x400 + 2 * i, start[i]);
    image.Long(0x410, program.base).Long(0x414, program.passes);
    return image;
}

struct Outcome {
    std::string state;                // registers and a hash of the program's words, as they end
    std::vector<uint32_t> perFrame;   // translations made in each frame (recompiler)
    uint64_t stepped = 0;             // blocks run on the interpreter's steps (recompiler)
    uint64_t translations = 0;
};

class TranslationBudgetTest : public MachineTest {
protected:
    // Runs `program` on the engine of `runMode` until it spins at its end (or for `frames`).
    Outcome Run(const Program& program, int runMode, int frames = 30) {
        WriteBios(StartImage(program));
        SaturnMachine& built = PoweredOn(runMode);
        const std::vector<uint16_t> code = program.code();
        for (size_t i = 0; i < code.size(); ++i) built.bus->Write(program.base + 2 * uint32_t(i), code[i], kSizeWord);
        Outcome outcome;
        const uint32_t end = program.base + program.end;
        for (int frame = 0; frame < frames; ++frame) {
            EXPECT_EQ(runMode == 1 ? built.RunFrame() : built.RunFrameInterpreted(), 0);
            outcome.perFrame.push_back(built.recompiler->budget.translatedInFrame);
            if (program.passes && (built.master->PC == end || built.master->PC == end + 2)) break;
        }
        const Sh2Processor& cpu = *built.master;
        for (uint32_t value : {cpu.R[0], cpu.R[1], cpu.R[2], cpu.R[3], cpu.R[4], cpu.R[5], cpu.R[15], cpu.SR, cpu.GBR,
                               cpu.VBR, cpu.MACH, cpu.MACL, cpu.PR})
            outcome.state += std::to_string(value) + " ";
        uint32_t codeHash = 2166136261u;
        for (size_t i = 0; i < code.size(); ++i)
            codeHash = (codeHash ^ built.bus->Read(program.base + 2 * uint32_t(i), kSizeWord)) * 16777619u;
        outcome.state += "code " + std::to_string(codeHash);
        if (program.passes) EXPECT_TRUE(cpu.PC == end || cpu.PC == end + 2) << "the program did not end";
        outcome.stepped = built.recompiler->budget.steppedBlocks;
        outcome.translations = built.recompiler->translations;
        return outcome;
    }

    // Runs `program` on both engines: the recompiled run's outcome, checked against the
    // interpreted one's state.
    Outcome RunOnBoth(const Program& program) {
        const Outcome interpreted = Run(program, 0);
        const Outcome recompiled = Run(program, 1);
        EXPECT_EQ(recompiled.state, interpreted.state);
        return recompiled;
    }
};

TEST_F(TranslationBudgetTest, CodeThatStoresItsOwnWordsBackIsTranslatedOnce) {
    const Outcome outcome = RunOnBoth(kStoresItsFirstWord);
    EXPECT_GT(outcome.perFrame.size(), 1u) << "the loop runs over several frames";
    EXPECT_LE(outcome.translations, 6u);
    EXPECT_EQ(outcome.stepped, 0u);
}

TEST_F(TranslationBudgetTest, CodeThatChangesItsFirstWordIsTranslatedAFewTimesAFrame) {
    const Outcome outcome = RunOnBoth(kChangesItsFirstWord);
    EXPECT_GT(outcome.perFrame.size(), 1u) << "the loop runs over several frames";
    // The loop's block, and the start-up's, the exit's and the spin's.
    for (uint32_t made : outcome.perFrame) EXPECT_LE(made, Budget::kTranslationsOfOneStart + 3);
    EXPECT_GT(outcome.stepped, kChangesItsFirstWord.passes / 2);
}

TEST_F(TranslationBudgetTest, CodeWithoutALookupIsNeverTranslated) {
    for (const Program& program : {kInVdp2Vram, kInSoundRam}) {
        SCOPED_TRACE(program.name);
        const Outcome outcome = RunOnBoth(program);
        EXPECT_LE(outcome.translations, 2u) << "only the start-up's blocks in the BIOS";
        EXPECT_GE(outcome.stepped, program.passes);
    }
}

TEST_F(TranslationBudgetTest, AFrameTranslatesNoMoreThanItsBudget) {
    const Outcome outcome = RunOnBoth(kManyBlocks);
    ASSERT_GT(outcome.perFrame.size(), 3u);
    for (uint32_t made : outcome.perFrame) EXPECT_LE(made, Budget::kTranslationsPerFrame);
    EXPECT_EQ(outcome.perFrame[0], Budget::kTranslationsPerFrame) << "the first frame uses its budget";
    EXPECT_GE(outcome.translations, uint64_t(kBlocks)) << "every block is translated in time";
}

// The recompiled master runs on through zeroed memory, each word an instruction (the
// interpreter stops at the first): a new block at every word, translated only up to the
// frame's budget.
TEST_F(TranslationBudgetTest, AWalkThroughZeroedMemoryTranslatesNoMoreThanTheBudget) {
    const Outcome outcome = Run(kZeroedMemory, 1, 3);
    for (uint32_t made : outcome.perFrame) EXPECT_LE(made, Budget::kTranslationsPerFrame);
    EXPECT_GT(machine->master->PC, kZeroedMemory.base + 0x10000) << "it walked on";
    EXPECT_GT(outcome.stepped, 100000u);
}

}  // namespace
