// The frame loop's timing and event order, seen through the interrupts the SCU delivers to
// the master (with every source unmasked). The recompiled frame runs on stand-in blocks of a
// chosen length, so the instruction count of every event is known.
#include "machine/saturn_machine.h"
#include "cd/cd_rom.h"
#include "m68k/core.h"
#include "vdp1/vdp1_renderer.h"
#include "tests/machine/machine_rig.h"
#include "tests/process_status.h"
#include "vdp2/vdp2_listener.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kVBlankIn = 0x40, kVBlankOut = 0x41, kHBlankIn = 0x42, kTimer0 = 0x43, kTimer1 = 0x44,
                  kSmpc = 0x47;

struct Event {
    int frame;
    uint8_t vector;
    uint32_t position;  // the master's instructions in the frame when it was delivered
    uint32_t vcnt;
};

// Records every request on the master with where in the frame it came.
class ProbedMachine : public SaturnMachine {
public:
    using SaturnMachine::SaturnMachine;

    void RequestMasterInterrupt(uint8_t vector, uint8_t level) override {
        (void)level;
        const uint32_t position = runMode == 1 ? master->cycles : uint32_t(Schedule().frameBudget - 1 - Schedule().stepsLeft);
        events.push_back({frame, vector, position, vdp2->VCNT});
    }

    std::vector<Event> Events(int inFrame, uint8_t vector) const {
        std::vector<Event> found;
        for (const Event& event : events)
            if (event.frame == inFrame && event.vector == vector) found.push_back(event);
        return found;
    }
    std::vector<uint8_t> Vectors(int inFrame) const {
        std::vector<uint8_t> found;
        for (const Event& event : events)
            if (event.frame == inFrame) found.push_back(event.vector);
        return found;
    }

    int frame = 1;
    std::vector<Event> events;
};

// Stand-in blocks: each one counts `blockLength` instructions and then calls onBlock.
uint32_t blockLength = 10;
int blocksRun = 0;
std::function<void(uint32_t)> onBlock;

void StandInBlock(Sh2Processor* registers) {
    registers->cycles += blockLength;
    ++blocksRun;
    if (onBlock) onBlock(registers->cycles);
}

class FrameLoopTest : public MachineTest {
protected:
    FrameLoopTest() {
        WriteBios(BiosImage::Spinning());
        blockLength = 10;
        blocksRun = 0;
        onBlock = nullptr;
    }
    ~FrameLoopTest() override { onBlock = nullptr; }

    ProbedMachine& Probed(int runMode = 1) {
        ProbedMachine& built = PoweredOn<ProbedMachine>(runMode);
        built.blockRunner = StandInBlock;
        built.scu->IMS = 0;
        built.scu->T0C = 1000;  // no line reaches it
        return built;
    }

    void RunFrames(ProbedMachine& built, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(built.runMode == 1 ? built.RunFrame() : built.RunFrameInterpreted(), 0);
            ++built.frame;
        }
    }
};

TEST_F(FrameLoopTest, TheFirstFrameGetsVBlankInAfterItsFirstBlock) {
    ProbedMachine& built = Probed();
    RunFrames(built, 1);
    EXPECT_EQ(built.Vectors(1), (std::vector<uint8_t>{kVBlankIn, kVBlankOut}));
    EXPECT_EQ(built.Events(1, kVBlankIn)[0].position, 10u);
    EXPECT_EQ(built.master->cycles, 179160u);  // the budget, in whole blocks
    EXPECT_EQ(blocksRun, 17916);
}

TEST_F(FrameLoopTest, AFrameHasItsLinesHBlanksAndOneVBlankIn) {
    ProbedMachine& built = Probed();
    RunFrames(built, 3);
    for (int frame : {2, 3}) {
        const std::vector<Event> hblanks = built.Events(frame, kHBlankIn);
        ASSERT_EQ(hblanks.size(), 224u) << frame;
        EXPECT_EQ(hblanks[0].position, 650u);  // the first block past instruction 643
        EXPECT_EQ(hblanks[1].position, 1330u);  // 683 + 643, in blocks of 10
        const std::vector<Event> vblanks = built.Events(frame, kVBlankIn);
        ASSERT_EQ(vblanks.size(), 1u);
        EXPECT_EQ(vblanks[0].position, 153180u);  // the block that reaches 153,175
        EXPECT_EQ(vblanks[0].vcnt, 448u);         // 224 lines
        // Nothing comes between V-Blank-In and the frame's end but V-Blank-Out.
        const std::vector<uint8_t> vectors = built.Vectors(frame);
        EXPECT_EQ(vectors[vectors.size() - 2], kVBlankIn);
        EXPECT_EQ(vectors.back(), kVBlankOut);
    }
    EXPECT_EQ(built.vdp2->TVSTAT & (Vdp2::kHBlank | Vdp2::kVBlank), 0u);
    EXPECT_EQ(built.vdp2->TVSTAT & Vdp2::kOddField, Vdp2::kOddField);
}

TEST_F(FrameLoopTest, ABlockLongerThanALineEndsOneLineAndCarriesTheRest) {
    ProbedMachine& built = Probed();
    RunFrames(built, 1);
    blockLength = 2000;
    RunFrames(built, 1);
    // Every block ends at most one line and raises at most one H-blank, so the 90 blocks of
    // the frame see 90 H-blanks; the display period still ends by the instruction count.
    EXPECT_EQ(built.Events(2, kHBlankIn).size(), built.Events(2, kVBlankIn)[0].position / 2000);
    EXPECT_EQ(built.Events(2, kVBlankIn)[0].position, 154000u);
    EXPECT_EQ(built.Events(2, kVBlankIn)[0].vcnt, 2u * 77);
}

TEST_F(FrameLoopTest, SmpcIntbackRunsAtLineFiftyOrAtVBlankIn) {
    ProbedMachine& built = Probed();
    RunFrames(built, 1);
    auto scheduleIntback = [this] {
        WriteByte(0x00100001, 0x01);  // IREG0: the status
        WriteByte(0x00100003, 0x00);
        WriteByte(0x0010001F, 0x10);  // INTBACK
    };
    scheduleIntback();
    RunFrames(built, 1);
    ASSERT_EQ(built.Events(2, kSmpc).size(), 1u);
    EXPECT_EQ(built.Events(2, kSmpc)[0].vcnt, 100u);
    EXPECT_EQ(built.Events(2, kSmpc)[0].position, 50u * 683);
    // Written after line 50 it waits for V-Blank-In.
    onBlock = [&](uint32_t cycles) {
        if (cycles == 40000) scheduleIntback();
    };
    RunFrames(built, 1);
    ASSERT_EQ(built.Events(3, kSmpc).size(), 1u);
    EXPECT_EQ(built.Events(3, kSmpc)[0].position, 153180u);
}

TEST_F(FrameLoopTest, Timer0MatchesTheLineCountAndArmsTimer1) {
    ProbedMachine& built = Probed();
    built.scu->T0C = 1;
    built.scu->T1S = 100;
    built.scu->T1MD = 0x101;
    RunFrames(built, 3);
    for (int frame : {2, 3}) {
        const std::vector<uint8_t> vectors = built.Vectors(frame);
        ASSERT_GE(vectors.size(), 2u);
        EXPECT_EQ(vectors[0], kTimer0);  // raised before the H-blank of its line
        EXPECT_EQ(vectors[1], kHBlankIn);
        EXPECT_EQ(built.Events(frame, kTimer0)[0].position, 650u);
        // Timer 1 counts from the block that armed it and fires once.
        ASSERT_EQ(built.Events(frame, kTimer1).size(), 1u);
        EXPECT_EQ(built.Events(frame, kTimer1)[0].position, 740u);
    }
    built.scu->T0C = 0;
    RunFrames(built, 1);
    // A T0C of 0 never matches a line; it fires in EndFrame, just before V-Blank-Out.
    const std::vector<uint8_t> vectors = built.Vectors(4);
    ASSERT_EQ(built.Events(4, kTimer0).size(), 1u);
    EXPECT_EQ(vectors[vectors.size() - 2], kTimer0);
    EXPECT_EQ(vectors.back(), kVBlankOut);
    // T1MD bit 0 was set, so that match armed Timer 1 again; it fires in the next frame.
    EXPECT_TRUE(built.Events(4, kTimer1).empty());
    RunFrames(built, 1);
    EXPECT_EQ(built.Events(5, kTimer1).size(), 1u);
    EXPECT_EQ(built.Events(5, kTimer1)[0].position, 100u);
}

TEST_F(FrameLoopTest, TheScspStepsEvery1600InstructionsAcrossFrames) {
    ProbedMachine& built = Probed();
    RunFrames(built, 1);
    // Stepped at instruction 10 and then every 1,600: the countdown carries the remainder.
    EXPECT_EQ(built.Schedule().scspCountdown, 1600 - int32_t((179160 - 10) % 1600));
    RunFrames(built, 1);
    EXPECT_EQ(built.Schedule().scspCountdown, 1600 - int32_t((2 * 179160 - 10) % 1600));
}

// The 68000 gets half of each master block while the SMPC's SNDON has enabled it.
TEST_F(FrameLoopTest, TheSoundCpuRunsHalfTheMasterBlocksWhileEnabled) {
    ProbedMachine& built = Probed();
    WriteByte(0x0010001F, 0x06);  // SNDON
    ASSERT_EQ(built.soundCpu->Enabled, 1);
    RunFrames(built, 1);  // on the sound memory's map, all zero

    M68kContext saved;
    built.soundCpu->core.GetContext(&saved);
    std::vector<uint16_t> memory(0x40000 / 2, 0x4E71);  // NOP, 4 cycles
    const M68kProgramRegion regions[] = {{0, 0x3FFFF, intptr_t(memory.data())},
                                         {kM68kRegionListEnd, kM68kRegionListEnd, 0}};
    M68kCore::Init();
    built.soundCpu->core.SetFetchRegions(regions, 0);
    M68kContext context{};
    built.soundCpu->core.GetContext(&context);
    context.PC = 0x100;
    built.soundCpu->core.SetContext(&context);
    std::vector<uint32_t> pcs;
    onBlock = [&](uint32_t) { pcs.push_back(built.soundCpu->core.GetPC()); };
    blockLength = 20;
    RunFrames(built, 1);
    // A slice of 10 cycles runs whole NOPs until the count goes below 0: three of them.
    ASSERT_GE(pcs.size(), 3u);
    EXPECT_EQ(pcs[0], 0x100u);
    EXPECT_EQ(pcs[1], 0x106u);
    EXPECT_EQ(pcs[2], 0x10Cu);

    WriteByte(0x0010001F, 0x07);  // SNDOFF
    pcs.clear();
    RunFrames(built, 1);
    EXPECT_EQ(pcs.front(), pcs.back());
    built.soundCpu->core.SetContext(&saved);  // the sound memory's map, as before
}

// Every SNDON resets the 68000 from the vectors the SH-2 stored in sound RAM through the bus,
// also while it runs; SNDOFF stops it with its state kept.
TEST_F(FrameLoopTest, EverySndonResetsTheSoundCpuFromSoundRam) {
    ProbedMachine& built = Probed();
    WriteLong(0x25A00000, 0x00007000);  // the stack
    WriteLong(0x25A00004, 0x00001000);  // the program: BRA.S to itself
    WriteLong(0x25A01000, 0x60FE4E71);
    for (int run = 0; run < 2; ++run) {
        WriteByte(0x0010001F, 0x06);  // SNDON
        M68kContext context;
        built.soundCpu->core.GetContext(&context);
        EXPECT_EQ(context.PC, 0x1000u) << run;
        EXPECT_EQ(context.A[7], 0x7000u) << run;
        RunFrames(built, 1);
        built.soundCpu->core.GetContext(&context);
        EXPECT_EQ(context.PC, 0x1000u) << run;
        EXPECT_GT(built.soundCpu->core.GetElapsedCycles(), 0) << run;
        // Moved elsewhere before the next SNDON.
        context.PC = 0x2000;
        built.soundCpu->core.SetContext(&context);
    }
    WriteByte(0x0010001F, 0x07);  // SNDOFF
    EXPECT_EQ(built.soundCpu->Enabled, 0);
    EXPECT_EQ(built.soundCpu->core.GetPC(), 0x2000u);
}

TEST_F(FrameLoopTest, AChangeOfEitherDimensionRetimes) {
    ProbedMachine& built = Probed();
    built.vdp2->height = 240;  // 320 x 240: V-blank moves to the 240th line
    RunFrames(built, 1);
    EXPECT_EQ(built.Schedule().vblankCycles, 164116u);
    EXPECT_EQ(built.Schedule().displayHeight, 240);
    const float scaleAt320 = built.vdp2->hcntScale;
    built.vdp2->width = 640;  // the width alone retimes too: HCNT counts single dots
    RunFrames(built, 1);
    EXPECT_EQ(built.Schedule().displayWidth, 640);
    EXPECT_EQ(built.Schedule().vblankCycles, 164116u);
    EXPECT_FLOAT_EQ(built.vdp2->hcntScale, scaleAt320 / 2);
    RunFrames(built, 1);
    EXPECT_EQ(built.Schedule().vblankCountdown, 164116) << "an unchanged size keeps the timing";
}

TEST_F(FrameLoopTest, PostedGameSettingsApplyAtTheFrameEndTheLastOneWins) {
    ProbedMachine& built = Probed();
    std::string header(0x100, ' ');
    header.replace(0x20, 10, "T-0000G   ");
    WriteFile(current / "Games.dat", "[T-0000G]\nVSync=60\n[T-0000H]\nVSync=30\n");
    built.ApplyGameSettings(reinterpret_cast<const uint8_t*>(header.data()));
    header.replace(0x20, 10, "T-0000H   ");
    built.ApplyGameSettings(reinterpret_cast<const uint8_t*>(header.data()));
    EXPECT_EQ(built.Schedule().frameBudget, 179160);  // nothing changes inside a frame
    RunFrames(built, 1);
    EXPECT_EQ(std::bit_cast<uint32_t>(built.SpeedFactor()), 0x3E999999u);
    EXPECT_EQ(built.Schedule().frameBudget, 134370);
    EXPECT_EQ(built.Schedule().vblankCountdown, 114881);
    RunFrames(built, 1);
    EXPECT_EQ(built.master->cycles, 134370u);
}

// What the per-game values reach of the display application: its listener on the VDP2.
struct GameSettingsReceiver : Vdp2Listener {
    void SetFrameWait(int32_t period) override { frameWait = period; }
    void SetCharPatternCheck(int32_t value) override { charPatternCheck = value; }
    void WindowsChanged() override {}
    void VramWritten(uint32_t, uint32_t, int) override {}
    void CramWritten(uint32_t, uint32_t, int) override {}

    int32_t frameWait = -1, charPatternCheck = -1;
};

// A Games.dat section's keys, each with a value other than its default ...
constexpr char kEveryKeyChanged[] =
    "PriorityMode=2\nEdsrShift=3\nVSync=60\nCDWait=7\nMaxTexCnt=500\nBankChck=0\n"
    "FrameWait=250\nNormalSpriteCheck=0\nScaleSpriteCheck=1\nDistSpriteCheck=1\nCharPtnChck=0\n"
    "ADXStream=1\nOneSectorWait=2\n";

// ... and what each receiver holds once the machine has applied them.
void ExpectEveryReceiverChanged(SaturnMachine& built, const GameSettingsReceiver& receiver) {
    const Vdp1Renderer& walker = built.vdp1->Renderer();
    const struct {
        const char* receiver;
        int64_t found, expected;
    } rows[] = {
        {"frame budget (VSync)", built.Schedule().frameBudget, 268740},
        {"VDP1 routing mode (PriorityMode)", walker.routingMode, 2},
        {"VDP1 EDSR shift (EdsrShift)", walker.edsrShift, 3},
        {"CD read wait (CDWait)", built.cdBlock->Locked([&] { return built.cdBlock->Rom().ReadWait(); }), 7},
        {"CD one-sector wait (OneSectorWait)", built.cdBlock->Locked([&] { return built.cdBlock->isOneSectorWait; }), 0},
        {"VDP1 bank check (BankChck)", walker.isBankCheck, 0},
        {"VDP1 normal sprites (NormalSpriteCheck)", walker.isNormalSpriteCheck, 0},
        {"VDP1 scaled sprites (ScaleSpriteCheck)", walker.isScaledSpriteCheck, 1},
        {"VDP1 distorted sprites (DistSpriteCheck)", walker.isDistortedSpriteCheck, 1},
        {"display frame period (FrameWait)", receiver.frameWait, 250},
        {"display pattern check (CharPtnChck)", receiver.charPatternCheck, 0},
        {"sound stream mode (ADXStream)", built.scsp->StreamMode(), 1},
    };
    for (const auto& row : rows) EXPECT_EQ(row.found, row.expected) << row.receiver;
}

TEST_F(FrameLoopTest, APostedRecordReachesEveryReceiver) {
    ProbedMachine& built = Probed();
    GameSettingsReceiver receiver;
    Vdp2Listener* picture = built.vdp2->listener;
    built.vdp2->listener = &receiver;
    WriteFile(current / "Games.dat", std::string("[T-0000G]\n") + kEveryKeyChanged);
    std::string header(0x100, ' ');
    header.replace(0x20, 10, "T-0000G   ");
    built.ApplyGameSettings(reinterpret_cast<const uint8_t*>(header.data()));
    RunFrames(built, 1);
    ExpectEveryReceiverChanged(built, receiver);
    built.scsp->SetStreamMode(0);
    built.vdp2->listener = picture;
}

// The whole machine with the test disc (tests/cd) in the image drive and one of the CD boot
// images made there as its BIOS, run until the image is done (R9 = 0x600D).
class DiscMachineTest : public MachineTest {
protected:
    SaturnMachine& PoweredOnDisc(const char* bootImage, int runMode) {
        machine.reset();
        const std::string disc = CD_DISC_DIR;
        WriteFile(current / "BASE.INI", "[BASEINFO]\nAREA=1\nUSERDIR=profiles\\saturn\nDISK1IMG=" + disc +
                                            "/disc.bin\nDISK1TOC=" + disc + "/disc.toc\n");
        WriteFile(current / "BIOS.BIN", ReadFile(std::string(CD_BOOT_DIR "/") + bootImage));
        SaturnMachine& built = PoweredOn(runMode);
        EXPECT_TRUE(built.cdBlock && built.cdBlock->IsReady()) << bootImage;
        return built;
    }
    static bool RunFrame(SaturnMachine& built) {
        return (built.runMode == 1 ? built.RunFrame() : built.RunFrameInterpreted()) == 0;
    }
    // The reader thread takes what time it takes; the deadline is a hang guard only.
    static bool RunUntilDone(SaturnMachine& built) {
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        while (built.master->R[9] != 0x600D) {
            if (std::chrono::steady_clock::now() > deadline || !RunFrame(built)) return false;
        }
        return true;
    }
};

// On each engine our boot image (tests/cd/cd_header.s) reads the sector at FAD 150 through the
// CD block and starts the slave. The reader thread hands the boot header to the machine: the
// slave starts on the header's stack (0x06002000 at offset 0xEC), and the settings of the
// header's product number (T-99999) reach every receiver at a frame end.
TEST_F(DiscMachineTest, TheBootHeaderReachesTheSlaveAndEveryReceiver) {
    WriteFile(current / "Games.dat", std::string("[T-99999]\n") + kEveryKeyChanged);
    for (int runMode : {1, 0}) {
        SaturnMachine& built = PoweredOnDisc("cd_header.bin", runMode);
        GameSettingsReceiver receiver;
        Vdp2Listener* picture = built.vdp2->listener;
        built.vdp2->listener = &receiver;
        ASSERT_TRUE(RunUntilDone(built)) << runMode;
        ASSERT_TRUE(RunFrame(built));  // the frame end that applies what the header posted
        ASSERT_TRUE(built.IsSlaveEnabled()) << runMode;
        EXPECT_EQ(built.slave->R[15], 0x06002000u) << runMode;
        ExpectEveryReceiverChanged(built, receiver);
        built.scsp->SetStreamMode(0);
        built.vdp2->listener = picture;
    }
}

// Our boot image (tests/cd/cd_full.s) fills every CD buffer with a long play it never empties
// and then gives twenty plays by FAD. Each is taken, and none holds the frame: no command waits
// its whole bound for a reader that waits for room (twenty such waits made one frame last
// forty seconds).
TEST_F(DiscMachineTest, TheFullBufferProgramsPlaysAreTakenWithoutWaitingForRoom) {
    SaturnMachine& built = PoweredOnDisc("cd_full.bin", 1);
    ASSERT_TRUE(RunUntilDone(built));
    EXPECT_EQ(built.master->R[12], 20u);
    EXPECT_EQ(built.cdBlock->Locked([&] { return built.cdBlock->readerWaitsRunOut; }), 0u);
    EXPECT_TRUE(built.cdBlock->Locked([&] { return built.cdBlock->bfulState; }));
}

TEST_F(FrameLoopTest, ASpeedOfZeroRunsNoInstructionButEndsEveryFrame) {
    ProbedMachine& built = Probed();
    std::string header(0x100, ' ');
    header.replace(0x20, 10, "T-0000Z   ");
    for (const char* vSync : {"0", "-30"}) {  // a negative VSync counts as 0
        WriteFile(current / "Games.dat", std::string("[T-0000Z]\nVSync=") + vSync + "\n");
        built.ApplyGameSettings(reinterpret_cast<const uint8_t*>(header.data()));
        RunFrames(built, 1);
        EXPECT_EQ(built.Schedule().frameBudget, 0) << vSync;
        blocksRun = 0;
        const int frame = built.frame;
        RunFrames(built, 1);
        EXPECT_EQ(blocksRun, 0) << vSync;
        EXPECT_EQ(built.Vectors(frame), std::vector<uint8_t>{kVBlankOut}) << vSync;
    }
}

TEST_F(FrameLoopTest, AClockChangeInsideAFrameRetimesAndEndsTheDisplayPeriod) {
    ProbedMachine& built = Probed();
    RunFrames(built, 1);
    onBlock = [&](uint32_t cycles) {
        if (cycles != 50000) return;
        WriteByte(0x0010001F, 0x0E);  // CKCHG352, which also resets the SCU
        built.scu->IMS = 0;
    };
    RunFrames(built, 1);
    ASSERT_EQ(built.Events(2, kVBlankIn).size(), 1u);
    EXPECT_EQ(built.Events(2, kVBlankIn)[0].position, 50000u);
    EXPECT_EQ(built.master->cycles, 190910u);  // the new budget, in whole blocks
}

// The recompiler runs "bra ." and its delay slot as one block of two instructions.
TEST_F(FrameLoopTest, TheRecompiledFrameRunsTheBiosBlockByBlock) {
    ProbedMachine& built = PoweredOn<ProbedMachine>(1);
    built.scu->IMS = 0;
    built.scu->T0C = 1;
    RunFrames(built, 2);
    EXPECT_EQ(built.Events(1, kVBlankIn)[0].position, 2u);
    EXPECT_EQ(built.Events(2, kTimer0)[0].position, 644u);
    EXPECT_EQ(built.Events(2, kHBlankIn).size(), 224u);
    ASSERT_EQ(built.Events(2, kVBlankIn).size(), 1u);
    EXPECT_EQ(built.Events(2, kVBlankIn)[0].position, 153176u);
    EXPECT_EQ(built.master->cycles, 179160u);
    EXPECT_EQ(built.master->PC, 0x100u);
    EXPECT_EQ(built.MasterInstructions(), 2u * 179160);
}

// The slave catches up with each master block; an invalid word met while translating for it
// switches it off (here its entry, the long at master VBR + 0x250, is 0, where the BIOS
// starts with the word 0x0000).
TEST_F(FrameLoopTest, TheRecompiledSlaveRunsLevelWithTheMasterUntilAnInvalidWord) {
    BiosImage image = BiosImage::Spinning();
    image.Long(0x250, 0x100);
    WriteBios(image);
    ProbedMachine& built = PoweredOn<ProbedMachine>(1);
    WriteByte(0x0010001F, 0x02);  // SSHON
    RunFrames(built, 1);
    EXPECT_TRUE(built.IsSlaveEnabled());
    EXPECT_EQ(built.slave->cycles, built.master->cycles);
    EXPECT_EQ(built.SlaveInstructions(), 179160u);
    built.master->VBR = 0x06000000;  // whose + 0x250 holds 0
    WriteByte(0x0010001F, 0x02);
    RunFrames(built, 1);
    EXPECT_FALSE(built.IsSlaveEnabled());
}

TEST_F(FrameLoopTest, TheInterpretedFrameAdvancesLinesInstructionByInstruction) {
    ProbedMachine& built = Probed(0);
    built.scu->T0C = 0;
    RunFrames(built, 2);
    // No display period is armed before the first EndFrame.
    EXPECT_EQ(built.Vectors(1), (std::vector<uint8_t>{kTimer0, kVBlankOut}));
    // Timer 1 counts by its prescaler even unarmed: the power-on prescaler of 381 runs out at
    // the 382nd step of the first display period, with the count at 0.
    ASSERT_FALSE(built.Events(2, kTimer1).empty());
    EXPECT_EQ(built.Events(2, kTimer1)[0].position, 381u);
    std::vector<uint8_t> vectors = built.Vectors(2);
    std::erase(vectors, kTimer1);
    ASSERT_GE(vectors.size(), 4u);
    // Here H-Blank-In comes first, and a T0C of 0 matches the first line as well as EndFrame.
    EXPECT_EQ(vectors[0], kHBlankIn);
    EXPECT_EQ(vectors[1], kTimer0);
    EXPECT_EQ(built.Events(2, kHBlankIn)[0].position, 642u);  // the 643rd step
    EXPECT_EQ(built.Events(2, kHBlankIn).size(), 224u);
    ASSERT_EQ(built.Events(2, kVBlankIn).size(), 1u);
    EXPECT_EQ(built.Events(2, kVBlankIn)[0].position, 153175u);
    EXPECT_EQ(vectors[vectors.size() - 2], kTimer0);
    EXPECT_EQ(vectors.back(), kVBlankOut);
    EXPECT_EQ(built.Schedule().stepsLeft, -1);
    EXPECT_EQ(built.MasterInstructions(), 2u * 179160);
    // The spinning master ran the whole budget on its two words.
    EXPECT_EQ(built.master->PC & ~2u, 0x100u);
}

TEST_F(FrameLoopTest, InterpretedTimer1CountsByItsPrescaler) {
    ProbedMachine& built = Probed(0);
    built.scu->T0C = 0;
    built.scu->T1S = 10;
    built.scu->T1MD = 0x101;
    RunFrames(built, 2);
    // Armed at the first line with the prescaler at 4, Timer 1 then fires every 5 x 11 steps
    // until V-Blank-In, armed or not.
    const std::vector<Event> timer1 = built.Events(2, kTimer1);
    ASSERT_GE(timer1.size(), 3u);
    EXPECT_EQ(timer1[timer1.size() - 1].position - timer1[timer1.size() - 2].position, 55u);
}

}  // namespace

namespace {

// Every device's frame bounds are renewed by the frame loop, on both engines, in one stated
// order with the SMPC last; the renewal goes on with held work (an SCU DMA that found the
// frame's bytes spent arrives at the frame change).
TEST_F(FrameLoopTest, EveryDevicesFrameBoundsAreRenewedAtTheFrameEndTheSmpcLast) {
    const std::vector<std::string> kOrder = {
        "SCSP words by DMA", "SCU DSP steps", "SCU DMA bytes", "SH-2 DMA bytes", "SH-2 DMA bytes", "SCSP DMA words",
        "SCSP key-on sample bytes", "SCSP key-on writes", "CD reader waits", "CD drive requests",
        "VDP1 commands walked", "VDP1 texels converted", "SMPC commands"};
    for (int runMode : {1, 0}) {
        SCOPED_TRACE(runMode == 1 ? "recompiled" : "interpreted");
        ProbedMachine& built = Probed(runMode);
        std::vector<std::string> names;
        for (const FrameBound* bound : built.Bounds().All()) names.push_back(bound->Name());
        EXPECT_EQ(names, kOrder);
        const FrameBound* const devices[] = {&built.bus->soundDmaWords, &built.scu->dspSteps, &built.scu->dmaBytes, &built.master->dmac->bytes,
                                             &built.slave->dmac->bytes, &built.scsp->dmaWords, &built.scsp->keyOnBytes,
                                             &built.scsp->keyOnWrites, &built.smpc->commands};
        for (const FrameBound* device : devices)
            EXPECT_NE(std::find(built.Bounds().All().begin(), built.Bounds().All().end(), device), built.Bounds().All().end())
                << device->Name();
        for (FrameBound* bound : built.Bounds().All()) bound->Take(bound->Budget());

        // A 64-byte level-0 copy from work RAM high to work RAM low waits for the bytes.
        for (uint32_t i = 0; i < 64; i += 4) WriteLong(0x06000000 + i, 0xD0000000u + i);
        for (const auto& [offset, value] : {std::pair{0x00u, 0x06000000u}, {0x04u, 0x00200000u}, {0x08u, 64u},
                                            {0x0Cu, 0x101u}, {0x14u, 7u}, {0x10u, 0x101u}})
            WriteLong(0x25FE0000 + offset, value);
        EXPECT_EQ(ReadLong(0x00200000), 0u);
        EXPECT_NE(ReadLong(0x25FE007C), 0u) << "DSTA: in progress";
        RunFrames(built, 1);
        for (const FrameBound* bound : built.Bounds().All())
            EXPECT_EQ(bound->Left() + (bound == &built.scu->dmaBytes ? 64 : 0), bound->Budget()) << bound->Name();
        EXPECT_EQ(ReadLong(0x00200000 + 60), 0xD000003Cu) << "the held copy arrived";
        EXPECT_EQ(ReadLong(0x25FE007C), 0u);
        machine.reset();
    }
}

// DMA into the sound chip (the SCU's and the master's DMA controller, one after the other)
// crosses the B-bus at no more than its frame's words: a sound program loaded bigger than
// that waits, in progress, and arrives whole over the frame changes it needs, each transfer
// ending once.
TEST_F(FrameLoopTest, DmaIntoTheSoundChipWaitsForTheBusWordsAndArrivesWhole) {
    constexpr uint32_t kSound = 0x25A00000, kBytes = 0xC0000;  // 1.5 frames' words
    constexpr uint32_t kFrameBytes = 2 * SystemBus::kSoundDmaFrameWords;
    ProbedMachine& built = Probed(0);
    for (uint32_t i = 0; i < kBytes; i += 4) WriteLong(0x06000000 + i, 0xC0000000u + i);
    struct Start {
        const char* name;
        std::function<void()> start;
        std::function<bool()> isBusy;
        bool isHeldByTheWords;
    };
    const Start starts[] = {
        {"SCU level 0",
         [&] {
             for (const auto& [offset, value] : {std::pair{0x00u, 0x06000000u}, {0x04u, kSound}, {0x08u, kBytes},
                                                 {0x0Cu, 0x101u}, {0x14u, 7u}, {0x10u, 0x101u}})
                 WriteLong(0x25FE0000 + offset, value);
         },
         [&] { return ReadLong(0x25FE007C) != 0; },
         false},
        {"master DMA channel 0",
         [&] {
             built.master->Write(0xFFFFFFB0, 1, kSizeLong);  // DMAOR: DME
             built.master->Write(0xFFFFFF80, 0x06000000, kSizeLong);
             built.master->Write(0xFFFFFF84, kSound, kSizeLong);
             built.master->Write(0xFFFFFF88, kBytes / 4, kSizeLong);
             built.master->Write(0xFFFFFF8C, 0x5801, kSizeLong);  // DM 1, SM 1, long, DE
         },
         [&] { return (built.master->Read(0xFFFFFF8C, kSizeLong) & 2) == 0; },
         true},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        for (uint32_t i = 0; i < kBytes; i += 0x10000) WriteLong(kSound + i, 0);
        RunFrames(built, 1);
        s.start();
        EXPECT_TRUE(s.isBusy()) << "in progress past the words";
        // The SCU's own bytes a frame lie below the bus's words, so only the DMA controller
        // spends them all.
        if (s.isHeldByTheWords) {
            EXPECT_EQ(built.bus->soundDmaWords.Left(), 0u);
            EXPECT_EQ(ReadLong(kSound + kFrameBytes - 4), 0xC0000000u + kFrameBytes - 4);
        }
        EXPECT_EQ(ReadLong(kSound + kFrameBytes), 0u) << "past the words waits";
        for (int frame = 0; frame < 8 && s.isBusy(); ++frame) RunFrames(built, 1);
        EXPECT_FALSE(s.isBusy());
        EXPECT_EQ(ReadLong(kSound + kBytes - 4), 0xC0000000u + kBytes - 4) << "arrived whole";
    }
    // A DMA that touches no page of the sound chip is not held by its words.
    built.bus->soundDmaWords.Take(SystemBus::kSoundDmaFrameWords);
    EXPECT_EQ(built.bus->TakeSoundDmaBytes({0x06000000, 4}, {0x00200000, 4}, kBytes, 4), kBytes);
    EXPECT_EQ(built.bus->TakeSoundDmaBytes({0x06000000, 0}, {0x05BFFFFC, -4}, kBytes, 4), 0u)
        << "a destination stepping down from the chip's last long";
}

}  // namespace
