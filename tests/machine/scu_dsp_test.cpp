#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "tests/frame_change.h"
#include "tests/machine/scu_dsp_encoder.h"
#include "tests/machine/scu_test_rig.h"
#include "tests/xorshift.h"

namespace {

using namespace dsp;

constexpr uint32_t kHigh = ScuRig::kHigh;

class ScuDspTest : public ::testing::Test, protected ScuRig {
protected:
    void Write(uint32_t offset, uint32_t value) { scu.WriteRegister(nullptr, offset, value, kSizeLong); }
    uint32_t Read(uint32_t offset) { return scu.ReadRegister(nullptr, offset, kSizeLong); }

    // Loads a program at `address` through the program port.
    void Load(std::initializer_list<uint32_t> program, uint8_t address = 0) {
        Write(0x80, 0x8000 | address);
        for (uint32_t word : program) Write(0x84, word);
    }
    // Runs the loaded program from `address` to its end.
    void Start(uint8_t address = 0) {
        Write(0x80, 0);
        Write(0x80, 0x10000 | address);
    }
    // Loads a program at 0 and runs it.
    void Run(std::initializer_list<uint32_t> program) {
        Load(program);
        Start();
    }
    uint32_t Flags() { return scu.PPAF & (Scu::kDspFlagS | Scu::kDspFlagZ | Scu::kDspFlagC | Scu::kDspFlagV); }

    ScuDsp& d = scu.dsp;
};

TEST_F(ScuDspTest, ProgramPortWritesOnlyWhileEnabledAndWrapsWithinEightBits) {
    Write(0x80, 0x8000);
    for (uint32_t word : {0x11u, 0x22u, 0x33u}) Write(0x84, word);
    EXPECT_EQ(d.programRam[0], 0x11u);
    EXPECT_EQ(d.programRam[2], 0x33u);
    EXPECT_EQ(Read(0x80), 0x8003u);

    Write(0x80, 0x80FF);
    Write(0x84, 0x44);
    EXPECT_EQ(d.programRam[255], 0x44u);
    EXPECT_EQ(Read(0x80), 0x8000u);

    Write(0x80, 0);
    Write(0x84, 0x55);
    EXPECT_EQ(d.programRam[0], 0x11u);
    EXPECT_EQ(Read(0x84), 0x55u);
}

TEST_F(ScuDspTest, DataPortSelectsBankAndWordAndAdvances) {
    Write(0x88, 0x7F);  // bank 1, word 63
    Write(0x8C, 0xA);
    Write(0x8C, 0xB);   // PDA 0x80: bank 2, word 0
    EXPECT_EQ(d.dataRam[1][63], 0xAu);
    EXPECT_EQ(d.dataRam[2][0], 0xBu);
    Write(0x88, 0x7F);
    EXPECT_EQ(Read(0x8C), 0xAu);
    EXPECT_EQ(Read(0x8C), 0xBu);
    EXPECT_EQ(Read(0x88), 0x81u);
}

TEST_F(ScuDspTest, ResumeKeepsTheProgramCounterAndOtherBits) {
    Load({End, End, End, End, End, MovImmediate(7, ToCT1), End});
    struct Case {
        const char* name;
        uint32_t before;
        uint32_t write;
        uint32_t after;
    } cases[] = {
        {"0x10000 resumes at the stopped address", 0x00500005, 0x10000, 0x00500007},
        {"0x10005 starts at 5 and replaces the rest", 0x00500005, 0x10005, 0x00000007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.CT[1] = 0;
        scu.PPAF = c.before;
        Write(0x80, c.write);
        EXPECT_EQ(d.CT[1], 7u);
        EXPECT_EQ(Read(0x80), c.after);
    }
}

TEST_F(ScuDspTest, BankOperandsAdvanceOnceAtTheEndOfTheInstruction) {
    d.dataRam[0][0] = 0x1234;
    d.dataRam[0][1] = 0x5678;
    Run({MovImmediate(1, ToCT2) | MovToX(MC0) | MovToY(MC0), End});
    EXPECT_EQ(d.CT[2], 1u);
    EXPECT_EQ(d.RX, 0x1234u);
    EXPECT_EQ(d.RY, 0x1234u);
    EXPECT_EQ(d.CT[0], 1u);
}

TEST_F(ScuDspTest, CounterWriteCancelsThePendingIncrement) {
    d.CT[0] = 5;
    scu.ExecuteDspInstruction(MovToX(MC0) | MovImmediate(9, ToCT0));
    EXPECT_EQ(d.CT[0], 9u);
    d.CT[3] = 200;  // out of range: only 6 bits are ever used
    scu.ExecuteDspInstruction(Mov(MC3, ToMC3));
    EXPECT_EQ(d.CT[3], (200 & 0x3F) + 1u);
}

TEST_F(ScuDspTest, AluResultsAndFlags) {
    constexpr uint32_t S = Scu::kDspFlagS, Z = Scu::kDspFlagZ, C = Scu::kDspFlagC, V = Scu::kDspFlagV;
    struct Case {
        const char* name;
        uint32_t operation;
        uint32_t acl, pl;
        uint16_t ach, ph;
        uint32_t flagsBefore;
        uint32_t aluLow, aluHigh, accumulator, flags;
    } cases[] = {
        {"ADD carries out", Add, 0xFFFFFFFF, 1, 0, 0, V, 0, 0, 0xFFFFFFFF, C},
        {"ADD of zeros", Add, 0, 0, 0, 0, C, 0, 0, 0, Z},
        {"SUB borrows", Sub, 0, 1, 0, 0, 0, 0xFFFFFFFF, 0, 0, S | C},
        {"SUB to zero", Sub, 5, 5, 0, 0, V, 0, 0, 5, Z},
        {"AND keeps V", And, 0xF0F0F0F0, 0x0F0F0F0F, 0, 0, V | C, 0, 0, 0xF0F0F0F0, Z | V},
        {"OR", Or, 0x80000000, 1, 0, 0, 0, 0x80000001, 0, 0x80000000, S},
        {"XOR", Xor, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0xFF, Z},
        {"NOP copies A", Nop, 0x12345678, 0, 0x8001, 0, V, 0x12345678, 0xFFFF8001, 0x12345678, V},
        {"SR keeps the sign", Sr, 0x80000001, 0, 0, 0, 0, 0xC0000000, 0, 0xC0000000, S | C},
        {"RR", Rr, 0x00000001, 0, 0, 0, 0, 0x80000000, 0, 0x80000000, S | C},
        {"SL leaves A", Sl, 0xC0000000, 0, 0, 0, 0, 0x80000000, 0, 0xC0000000, S | C},
        {"RL", Rl, 0x80000000, 0, 0, 0, 0, 0x00000001, 0, 0x00000001, C},
        {"RL8 carries bit 23", Rl8, 0x00800000, 0, 0, 0, 0, 0x80000000, 0, 0x80000000, S | C},
        {"RL8 to zero", Rl8, 0, 0, 0, 0, C, 0, 0, 0, Z},
        {"AD2 carries into the high half", Ad2, 0xFFFFFFFF, 1, 0x0001, 0x0002, 0, 0, 4, 0xFFFFFFFF, 0},
        {"AD2 negative", Ad2, 0, 0, 0xFFFF, 0, 0, 0, 0xFFFFFFFF, 0, S},
        {"AD2 below A sets C", Ad2, 0, 0, 0, 0xFFFF, 0, 0, 0xFFFFFFFF, 0, S | C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d.ACL = c.acl;
        d.PL = c.pl;
        d.ACH = c.ach;
        d.PH = c.ph;
        d.aluHigh = 0;
        scu.PPAF = c.flagsBefore;
        scu.ExecuteDspInstruction(c.operation);
        EXPECT_EQ(d.aluLow, c.aluLow);
        EXPECT_EQ(d.aluHigh, c.aluHigh);
        EXPECT_EQ(d.ACL, c.accumulator);
        EXPECT_EQ(Flags(), c.flags);
    }
}

TEST_F(ScuDspTest, AccumulatorMovesSeeTheAluResultOfTheSameInstruction) {
    d.ACL = 0x40000001;
    scu.ExecuteDspInstruction(Sl);
    EXPECT_EQ(d.ACL, 0x40000001u);
    scu.ExecuteDspInstruction(Sl | MovAluToA);
    EXPECT_EQ(d.ACL, 0x80000002u);

    d.dataRam[1][0] = 0x80000000;
    scu.ExecuteDspInstruction(MovToA(M1) | MovToP(M1));
    EXPECT_EQ(d.ACH, 0xFFFFu);
    EXPECT_EQ(d.PH, 0xFFFFu);
    EXPECT_EQ(d.PL, 0x80000000u);
    scu.ExecuteDspInstruction(ClrA);
    EXPECT_EQ(d.ACH | d.ACL, 0u);
}

TEST_F(ScuDspTest, ProductOfTheLoadedOperandsIsReadyForTheNextInstruction) {
    d.dataRam[0][0] = uint32_t(-3);
    d.dataRam[1][0] = 0x40000000;
    Run({MovToX(M0) | MovToY(M1), MovMulToP, End});
    EXPECT_EQ(d.PL, 0x40000000u);  // -3 x 2^30 = 0xFFFF_FFFF_4000_0000
    EXPECT_EQ(d.PH, 0xFFFFu);
    EXPECT_EQ(d.mulHigh, 0xFFFFFFFFu);
}

TEST_F(ScuDspTest, D1BusSourcesAndDestinations) {
    d.ACL = 0x89ABCDEF;  // each operation's NOP copies A into the ALU
    d.ACH = 0x4567;
    Run({Mov(ALH, ToMC0), Mov(ALL, ToMC0), MovImmediate(-2, ToRX), MovImmediate(-1, ToLOP),
         Mov(8, ToPL), MovImmediate(5, ToTOP), MovImmediate(6, ToRA0), MovImmediate(7, ToWA0), End});
    EXPECT_EQ(d.dataRam[0][0], 0x456789ABu);
    EXPECT_EQ(d.dataRam[0][1], 0x89ABCDEFu);
    EXPECT_EQ(d.RX, 0xFFFFFFFEu);
    EXPECT_EQ(d.LOP, 0xFFFFu);
    EXPECT_EQ(d.PL, 0u);
    EXPECT_EQ(d.TOP, 5u);
    EXPECT_EQ(d.RA0, 6u);
    EXPECT_EQ(d.WA0, 7u);
}

TEST_F(ScuDspTest, MoveImmediateSignExtendsAndObeysItsCondition) {
    Run({Mvi(-1, ToMC1), Mvi(0x0FFFFFF, ToRX), MviIf(Z, 1, ToPL), MviIf(NZ, -5, ToWA0), End});
    EXPECT_EQ(d.dataRam[1][0], 0xFFFFFFFFu);
    EXPECT_EQ(d.RX, 0xFFFFFFu);
    EXPECT_EQ(d.PL, 0u);  // Z clear: not moved
    EXPECT_EQ(d.WA0, uint32_t(-5));
}

TEST_F(ScuDspTest, MoveImmediateToThePcJumpsAndRemembersWhereFrom) {
    Load({MovImmediate(1, ToCT0), Mvi(6, ToPC), MovImmediate(2, ToCT0), End});
    Load({End}, 6);
    Start();
    EXPECT_EQ(d.CT[0], 1u);
    EXPECT_EQ(d.TOP, 2u);
}

TEST_F(ScuDspTest, JumpsRunTheirDelaySlotUnlessItIsAJump) {
    Load({Jmp(10), Jmp(20)});
    Load({MovImmediate(1, ToCT1), End}, 10);
    Load({MovImmediate(2, ToCT1), End}, 20);
    Start();
    EXPECT_EQ(d.CT[1], 1u);

    Load({Jmp(10), MovImmediate(9, ToCT2), End});
    Start();
    EXPECT_EQ(d.CT[2], 9u);
}

TEST_F(ScuDspTest, ConditionalJumpsTestTheFlags) {
    struct Case {
        Condition condition;
        uint32_t flags;
        bool isTaken;
    } cases[] = {
        {Z, Scu::kDspFlagZ, true},  {Z, 0, false},  {NZ, 0, true},  {NZ, Scu::kDspFlagZ, false},
        {S, Scu::kDspFlagS, true},  {NS, Scu::kDspFlagS, false},     {C, Scu::kDspFlagC, true},
        {NC, Scu::kDspFlagC, false}, {ZS, Scu::kDspFlagS, true},     {ZS, 0, false},
        {NZS, Scu::kDspFlagZ, false}, {NZS, 0, true}, {T0, 0, false}, {NT0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "condition 0x" << std::hex << c.condition);
        scu.PPAF = c.flags | 0x100;  // program counter 0, bit 8 to show it is kept
        scu.ExecuteDspInstruction(JmpIf(c.condition, 40));
        EXPECT_EQ(scu.PPAF & 0xFF, c.isTaken ? 40u : 0u);
    }
    scu.PPAF = 0;
    scu.ExecuteDspInstruction((0xDu << 28) | (0x51u << 19) | 40);  // no condition 0x11
    EXPECT_EQ(scu.PPAF & 0xFF, 0u);
}

TEST_F(ScuDspTest, LoopsRepeatTheNextInstruction) {
    // LPS with LOP 2: three times in all.
    Run({MovImmediate(2, ToLOP), Lps, MovImmediate(7, ToMC0), End});
    EXPECT_EQ(d.CT[0], 3u);
    EXPECT_EQ(d.dataRam[0][2], 7u);
    EXPECT_EQ(d.LOP, 0u);

    // BTM back to TOP while LOP lasts; its delay slot runs each time.
    Run({MovImmediate(3, ToLOP), MovImmediate(2, ToTOP), MovImmediate(1, ToMC1), Btm,
         MovImmediate(2, ToMC2), End});
    EXPECT_EQ(d.CT[1], 4u);  // 1 + 3 loops back
    EXPECT_EQ(d.CT[2], 4u);  // 3 delay slots + the last pass
}

TEST_F(ScuDspTest, DelaySlotsDoNotRunDelaySlotsOfTheirOwn) {
    // A BTM or LPS in a delay slot would run the instruction at its own address again.
    Run({MovImmediate(5, ToLOP), Jmp(4), Btm, End, MovImmediate(3, ToCT3), End});
    EXPECT_EQ(d.CT[3], 3u);
    EXPECT_EQ(d.LOP, 4u);

    Run({MovImmediate(2, ToLOP), Jmp(4), Lps, End, End});
    EXPECT_EQ(d.LOP, 1u);
}

TEST_F(ScuDspTest, EndWithInterruptRaisesDspEndUnlessMasked) {
    Write(0xA0, ~(1u << kScuDspEnd));
    Run({Endi});
    EXPECT_EQ(host.requests, (std::vector<RecordingScuHost::Request>{{0x45, 10}}));
    EXPECT_EQ(scu.InterruptStatus(), 0u);

    host.requests.clear();
    Write(0xA0, 0xFFFF);
    Run({Endi});
    EXPECT_TRUE(host.requests.empty());
    EXPECT_EQ(scu.InterruptStatus(), 1u << kScuDspEnd);
    EXPECT_EQ(Read(0x80) & (Scu::kDspEndInterrupt | Scu::kDspExecuting), 0u);

    scu.ClearInterruptStatus(kScuDspEnd);
    Run({End});
    EXPECT_EQ(scu.InterruptStatus(), 0u);
}

// A program that never ends runs the frame's steps in each frame until its own bound of steps
// stops it, without its interrupt.
TEST_F(ScuDspTest, RunawayProgramIsStoppedWithoutItsInterrupt) {
    Write(0xA0, 0);
    Run({Jmp(0), Nop});
    int frameChanges = 0;
    for (; (Read(0x80) & Scu::kDspExecuting) && frameChanges < 10; ++frameChanges) RenewFrameBounds(scu);
    EXPECT_EQ(frameChanges, int(Scu::kDspStepBudget / Scu::kDspFrameSteps) - 1);
    EXPECT_EQ(Read(0x80) & Scu::kDspExecuting, 0u);
    EXPECT_TRUE(host.requests.empty());
}

TEST_F(ScuDspTest, DmaReadsTheBusIntoDataRamAndWritesItBack) {
    for (uint32_t i = 0; i < 8; ++i) WriteLong(kHigh + 4 * i, 0x100 + i);
    d.CT[1] = 62;
    d.RA0 = kHigh >> 2;
    Run({DmaToRam(1, 4), End});
    EXPECT_EQ(d.dataRam[1][62], 0x100u);
    EXPECT_EQ(d.dataRam[1][63], 0x101u);
    EXPECT_EQ(d.dataRam[1][0], 0x102u);  // the counter wraps within the bank
    EXPECT_EQ(d.CT[1], 2u);
    EXPECT_EQ(d.RA0, (kHigh >> 2) + 4);

    // Back out with a step of 2 words (add setting 3), held: WA0 put back.
    d.CT[1] = 62;
    d.WA0 = (kHigh + 0x100) >> 2;
    Run({Hold(DmaFromRam(1, 3, 3)), End});
    EXPECT_EQ(ReadLong(kHigh + 0x100), 0x100u);
    EXPECT_EQ(ReadLong(kHigh + 0x108), 0x101u);
    EXPECT_EQ(ReadLong(kHigh + 0x110), 0x102u);
    EXPECT_EQ(d.WA0, (kHigh + 0x100) >> 2);
}

TEST_F(ScuDspTest, DmaWithARegisterCountAdvancesItsCounterOnTop) {
    for (uint32_t i = 0; i < 8; ++i) WriteLong(kHigh + 4 * i, 0x200 + i);
    d.dataRam[0][0] = 3;
    d.RA0 = kHigh >> 2;
    scu.PPAF = Scu::kDspFlagT0;
    scu.ExecuteDspInstruction(DmaToRamCounted(0, MC0));
    EXPECT_EQ(d.dataRam[0][0], 0x200u);  // stored from the count's own index
    EXPECT_EQ(d.dataRam[0][2], 0x202u);
    EXPECT_EQ(d.CT[0], 4u);
    EXPECT_EQ(scu.PPAF & Scu::kDspFlagT0, 0u);

    d.RA0 = kHigh >> 2;
    d.dataRam[2][0] = 2;
    scu.ExecuteDspInstruction(Hold(DmaToRamCounted(kProgramRam, M2)));
    EXPECT_EQ(d.programRam[0], 0x200u);
    EXPECT_EQ(d.programRam[1], 0x201u);
    EXPECT_EQ(d.RA0, kHigh >> 2);
}

// A count taken from a register moves that many words into or out of a data RAM bank, the
// bank's counter wrapping within its 64 words and the bus address advancing by the whole count
// (the hold forms put it back); into program RAM the load stops at its last word. The largest
// count is cut where the program's step budget runs out.
TEST_F(ScuDspTest, RegisterCountedDmaMovesTheWholeCount) {
    constexpr uint32_t kLargest = 0xFFFFFFFF;
    constexpr uint32_t kWordsInBudget = Scu::kDspStepBudget - 1;  // the DMA's own fetch is a step
    constexpr uint32_t kRead = kHigh >> 2;
    constexpr uint32_t kWrite = (kHigh + 0x2000) >> 2;
    constexpr uint32_t kBankWord = 0xB0000;
    struct Form {
        const char* name;
        uint32_t instruction;
        bool isToBus;
        bool isHold;
        bool isProgramRam;
    } forms[] = {
        {"DMA D0,[RAM],[s] into bank 1", DmaToRamCounted(1, M0), false, false, false},
        {"DMAH D0,[RAM],[s] into bank 1", Hold(DmaToRamCounted(1, M0)), false, true, false},
        {"DMA D0,[RAM],[s] into program RAM", DmaToRamCounted(kProgramRam, M0), false, false, true},
        {"DMA [RAM],D0,[s] from bank 2", DmaFromRamCounted(2, M0), true, false, false},
        {"DMAH [RAM],D0,[s] from bank 2", Hold(DmaFromRamCounted(2, M0)), true, true, false},
    };
    for (const Form& form : forms) {
        for (uint32_t count : {1u, 64u, 256u, 257u, 300u, kLargest}) {
            SCOPED_TRACE(testing::Message() << form.name << ", count " << count);
            // Each word read is an END of its own index, so a program RAM load ends the run.
            for (uint32_t i = 0; i < 300; ++i) WriteLong((kRead + i) << 2, End | i);
            const uint32_t sentinelAddress = (kWrite + count) << 2;
            if (count != kLargest) WriteLong(sentinelAddress, 0x5E);
            for (uint32_t& word : d.programRam) word = 0;
            for (uint32_t& word : d.dataRam[1]) word = 0;
            for (uint32_t k = 0; k < 64; ++k) d.dataRam[2][k] = kBankWord + k;
            d.dataRam[0][0] = count;
            for (uint8_t& ct : d.CT) ct = 0;
            d.RA0 = kRead;
            d.WA0 = kWrite;
            RenewFrameBounds(scu);
            Run({form.instruction, End});

            const uint32_t moved = std::min(count, form.isProgramRam ? 256u : kWordsInBudget);
            const uint32_t bankCounter = moved & 0x3F;
            if (form.isToBus) {
                EXPECT_EQ(d.WA0, form.isHold ? kWrite : kWrite + moved);
                EXPECT_EQ(d.CT[2], bankCounter);
                // Words past the end of the 1 MB work RAM land outside it: only those in it are read back.
                const uint32_t wordsInRam = std::min(moved, kRead + (0x100000 >> 2) - kWrite);
                uint32_t wrongWords = 0;
                for (uint32_t j = 0; j < wordsInRam; ++j)
                    wrongWords += ReadLong((kWrite + j) << 2) != kBankWord + (j & 63);
                EXPECT_EQ(wrongWords, 0u);
                if (count != kLargest) {
                    EXPECT_EQ(ReadLong(sentinelAddress), 0x5Eu);
                }
            } else if (form.isProgramRam) {
                EXPECT_EQ(d.RA0, kRead + moved);
                EXPECT_EQ(d.CT[1], 0u);
                for (uint32_t j = 0; j < moved; ++j) ASSERT_EQ(d.programRam[j], End | j);
                EXPECT_EQ(d.programRam[255], moved == 256 ? End | 255 : 0u);
            } else {
                EXPECT_EQ(d.RA0, form.isHold ? kRead : kRead + moved);
                EXPECT_EQ(d.CT[1], bankCounter);
                uint32_t expected[64] = {};
                for (uint32_t j = 0; j < moved; ++j) expected[j & 63] = ReadLong((kRead + j) << 2);
                for (uint32_t k = 0; k < 64; ++k) ASSERT_EQ(d.dataRam[1][k], expected[k]) << k;
            }
        }
    }
}

TEST_F(ScuDspTest, UnrecognisedDmaFormsDoNothing) {
    d.RA0 = kHigh >> 2;
    WriteLong(kHigh, 0x77);
    scu.PPAF = Scu::kDspFlagT0;
    for (uint32_t form : {DmaToRam(0, 1) | (1u << 10), DmaToRam(0, 1) | (1u << 11),
                          DmaFromRam(0, 1) | (1u << 10)}) {
        scu.ExecuteDspInstruction(form);
    }
    EXPECT_EQ(d.dataRam[0][0], 0u);
    EXPECT_EQ(scu.PPAF, Scu::kDspFlagT0);
}

// Whatever emulated code writes, the host survives (under the sanitizers in the debug build):
// random DSP programs and data, run from random addresses, between random writes of every SCU
// register, random interrupt requests and level-2 ticks. DMA addresses point into the work
// RAMs or anywhere; counts are kept small so that the test stays quick.
TEST(ScuRandomTraffic, NeverHarmsTheHost) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        XorShift32 next{seed * 2654435761u};
        auto address = [&] {
            switch (next() % 3) {
                case 0: return ScuRig::kHigh | (next() & 0xFFFFF);
                case 1: return ScuRig::kLow | (next() & 0xFFFFF);
                default: return next();
            }
        };
        ScuRig rig;
        Scu& scu = rig.scu;
        for (uint32_t& word : scu.dsp.programRam) {
            word = next();
            if ((word >> 28) == 0xC) word &= ~0xF0u;  // DMA counts below 16
        }
        for (auto& bank : scu.dsp.dataRam)
            for (uint32_t& word : bank) word = (next() & 1) ? next() & 0x1F : next();
        scu.dsp.RA0 = address() >> 2;
        scu.dsp.WA0 = address() >> 2;
        for (int write = 0; write < 150; ++write) {
            uint32_t offset = next() & 0xFC;
            uint32_t value = next();
            if (offset < 0x60 && offset % 0x20 < 0x08) value = address();
            if (offset < 0x60 && offset % 0x20 == 0x08) value &= 0xFF;
            if (write % 10 == 0) {
                offset = 0x80;
                value = 0x10000 | (value & 0xFF);
            }
            scu.WriteRegister(nullptr, offset | (next() % 4 == 0 ? next() & 3 : 0), value, int(next() % 3));
            scu.ReadRegister(nullptr, next() & 0xFF, int(next() % 3));
            if (next() % 4 == 0) scu.RequestInterrupt(int(next() & 31));
            if (next() % 4 == 0) scu.TickLevel2Delay();
            if (next() % 16 == 0) scu.SetInterruptStatusBits(next());
        }
        EXPECT_EQ(scu.ReadRegister(nullptr, 0xA8, kSizeLong), 0u);  // AIACK reads 0 between writes
    }
}

// A program that never ends, started again by PPAF writes over and over within one frame,
// runs the frame's bound of steps (what the DSP runs in a frame at 14.3 MHz, with a small
// margin) and keeps running: past the bound a start runs nothing, the program waits with EX
// set, and the frame change goes on with it.
TEST_F(ScuDspTest, RestartsWithinOneFrameRunTheFrameStepsAndWaitForTheFrameChange) {
    static_assert(Scu::kDspFrameSteps >= 238637 && Scu::kDspFrameSteps < 238637 * 12 / 10);
    Write(0xA0, 0);
    Load({Jmp(0), Nop});
    Start();
    EXPECT_TRUE(scu.dspSteps.IsSpent());
    EXPECT_NE(Read(0x80) & Scu::kDspExecuting, 0u) << "the program runs on";
    for (int start = 0; start < 5; ++start) Start();

    Load({Mvi(0x1234, ToMC0), End}, 0x10);
    d.CT[0] = 0;
    Start(0x10);
    EXPECT_EQ(d.dataRam[0][0], 0u);  // not yet run: the frame's steps are spent
    EXPECT_NE(Read(0x80) & Scu::kDspExecuting, 0u);
    RenewFrameBounds(scu);
    EXPECT_EQ(d.dataRam[0][0], 0x1234u);
    EXPECT_EQ(Read(0x80) & Scu::kDspExecuting, 0u);
    EXPECT_EQ(scu.dspSteps.Spent(), 2u);
}

}  // namespace
