#include "tests/frame_change.h"
#include "tests/sound/scsp_fixture.h"

namespace {

constexpr uint32_t kScieb = 0x41E, kScipd = 0x420, kScire = 0x422;
constexpr uint32_t kScilv0 = 0x424, kScilv1 = 0x426, kScilv2 = 0x428;
constexpr uint32_t kMcieb = 0x42A, kMcipd = 0x42C, kMcire = 0x42E;

TEST_F(ScspTest, EachTimerFiresAfterItsPrescaledPeriods) {
    struct Case {
        uint32_t word;     // timer register offset
        int source;
        uint16_t written;  // prescale and count
        int steps;         // until the source is raised
        uint16_t after;    // the count then
    } cases[] = {
        {0x418, 6, 0x00FE, 1, 0xFF},
        {0x418, 6, 0x00FF, 1, 0x00},
        {0x418, 6, 0x0700, 255 * 128, 0xFF},
        {0x41A, 7, 0x01F0, 15 * 2, 0xFF},
        {0x41C, 8, 0x0300, 255 * 8, 0xFF},
    };
    for (const Case& c : cases) {
        scsp->Write(Scsp::kRegisters + c.word, c.written, 1);
        const uint16_t mask = uint16_t(1u << c.source);
        for (int step = 1; step < c.steps; ++step) {
            Reg(kScipd) = 0;
            scsp->Tick();
            ASSERT_EQ(Reg(kScipd) & mask, 0) << std::hex << c.word << " fired early at step " << std::dec << step;
        }
        scsp->Tick();
        EXPECT_EQ(Reg(kScipd) & mask, mask) << std::hex << c.word << " " << c.written;
        EXPECT_EQ(Reg(c.word), (c.written & 0xFF00) | c.after) << std::hex << c.word << " " << c.written;
        // Stopped until written again.
        Reg(kScipd) = 0;
        for (int step = 0; step < 300; ++step) scsp->Tick();
        EXPECT_EQ(Reg(kScipd) & mask, 0) << std::hex << c.word;
    }
    EXPECT_EQ(scsp->TimerCountA, -1);
}

TEST_F(ScspTest, InterruptLevelsComeFromTheScilvBits) {
    struct Case {
        int source;
        uint16_t scilv0, scilv1, scilv2;
        int level;
    } cases[] = {
        {10, 0x80, 0x00, 0x80, 5},  // sources above 7 take bit 7's level
        {6, 0x40, 0x40, 0x00, 3},
        {9, 0x80, 0x80, 0x80, 7},
        {4, 0x10, 0x00, 0x00, 1},
    };
    for (const Case& c : cases) {
        cpu->core.Reset();
        Reg(kScieb) = uint16_t(1u << c.source);
        Reg(kScilv0) = c.scilv0;
        Reg(kScilv1) = c.scilv1;
        Reg(kScilv2) = c.scilv2;
        scsp->RaiseInterrupt(c.source);
        EXPECT_EQ(Pending(c.level), 24u + c.level) << c.source;
    }
    // Not enabled: pending on both sides, nothing requested.
    cpu->core.Reset();
    Reg(kScieb) = 0;
    Reg(kScipd) = 0;
    scsp->RaiseInterrupt(7);
    EXPECT_EQ(Reg(kScipd), 0x80);
    EXPECT_EQ(Reg(kMcipd) & 0x80, 0x80);
    M68kContext context;
    cpu->core.GetContext(&context);
    EXPECT_EQ(context.PendingCount, 0);
    EXPECT_EQ(soundRequests, 0);
}

TEST_F(ScspTest, EveryStepRaisesSourceTenAndAppliesScire) {
    Reg(kScieb) = 0x0400;
    Reg(kScilv0) = 0x80;
    Reg(kScilv2) = 0x80;
    Reg(kScipd) = 0x0040;
    Reg(kScire) = 0x0040;
    scsp->Tick();
    EXPECT_EQ(Reg(kScipd), 0x0400);
    EXPECT_EQ(Reg(kScire), 0);
    EXPECT_EQ(Pending(5), 29u);

    Reg(kScire) = 0x0400 | 0x0002;  // a bit that is not pending stays clear
    scsp->Tick();
    EXPECT_EQ(Reg(kScipd), 0);
}

TEST_F(ScspTest, MainSideInterruptsGoToTheScuAndMcireAcknowledgesThem) {
    Reg(kMcieb) = 0x0010;
    scsp->Dma();
    scsp->Dma();
    EXPECT_EQ(soundRequests, 2);
    EXPECT_EQ(Reg(kMcipd) & 0x10, 0x10);
    scsp->Write(Scsp::kRegisters + kMcire, 0x0010, 1);
    EXPECT_EQ(Reg(kMcipd) & 0x10, 0);
}

TEST_F(ScspTest, DmaFromMemoryIntoTheSlotRegistersKeysVoicesOn) {
    // 32 words: slot 0 set up with KYONB and a looping sample at 0x4000, slot 1's registers
    // filled, its control word carrying the KYONEX that starts the walk.
    std::vector<uint16_t> words(32, 0);
    words[0] = kKeyOn | kLoopNormal;
    words[1] = 0x4000;
    words[3] = 16;
    words[8] = 0x7800;
    for (int i = 16; i < 32; ++i) words[i] = uint16_t(0xA000 + i);
    words[16] = kKeyOnExecute;
    for (size_t i = 0; i < words.size(); ++i) Poke(0x1000 + 2 * uint32_t(i), words[i]);
    Reg(0x412) = 0x1000;
    Reg(0x414) = 0x0000;
    scsp->Write(Scsp::kRegisters + 0x416, 0x1000 | 0x40, 1);
    EXPECT_EQ(Reg(0x416), 0x0040) << "DEXE cleared, DTLG kept";
    EXPECT_EQ(Reg(kScipd) & 0x10, 0x10);
    EXPECT_EQ(Reg(0x20 + 2), 0xA011u);
    EXPECT_EQ(Reg(0x3E), 0xA01Fu);
    ASSERT_NE(Voice(0).Buffer, nullptr);
    EXPECT_EQ(VoiceStatus(0), kAudioStatusPlaying | kAudioStatusLooping);
    EXPECT_EQ(scsp->Slots[1].KeyedOn, 0);
    EXPECT_EQ(Reg(0x20) & kKeyOnExecute, 0);
}

TEST_F(ScspTest, DmaFromTheRegistersIntoMemoryStreamsIntoLoopingVoices) {
    KeyOn(2, {.control = kLoopNormal | 0x1, .startLow = 0x0000, .loopEnd = 0x100});
    for (uint32_t i = 0; i < 4; ++i) Reg(0x600 + 2 * i) = uint16_t(0x1110 * (i + 1));
    Reg(0x412) = 0x0010;
    Reg(0x414) = 0x1600;  // DMEA 0x10010, DRGA 0x600
    scsp->Write(Scsp::kRegisters + 0x416, 0x3000 | 8, 1);
    EXPECT_EQ(Peek(0x10016), 0x4440u);
    EXPECT_EQ(VoiceSamples(2)[0x8], 0x1110);
    EXPECT_EQ(VoiceSamples(2)[0xB], 0x4440);
    EXPECT_EQ(Reg(0x416), 8u);
}

TEST_F(ScspTest, ADmaNeverStartsInsideItselfAndAnEmptyOneStillEnds) {
    // Words that write DEXE back into the control word while the transfer runs.
    for (uint32_t i = 0; i < 8; ++i) Poke(0x2000 + 2 * i, 0x1000 | 0x10);
    Reg(0x412) = 0x2000;
    Reg(0x414) = 0x0410;
    scsp->Write(Scsp::kRegisters + 0x416, 0x1010, 1);
    EXPECT_EQ(Reg(0x416), 0x0010);
    EXPECT_EQ(Reg(kScipd) & 0x10, 0x10);

    Reg(kScipd) = 0;
    scsp->Write(Scsp::kRegisters + 0x416, 0x1000, 1);
    EXPECT_EQ(Reg(kScipd) & 0x10, 0x10);
    // A byte at 0x416 carries bits 15-8 and never starts it, nor does a long at 0x414.
    Reg(kScipd) = 0;
    scsp->Write(Scsp::kRegisters + 0x416, 0x10, 0);
    scsp->Write(Scsp::kRegisters + 0x414, 0x00001000, 2);
    EXPECT_EQ(Reg(kScipd) & 0x10, 0);
}

// Restarted within one frame, the DMA moves the frame's bound of words and no more: the bound
// ends inside a transfer, which stays in progress (DEXE set, no end interrupt) while DEXE
// writes start no other, and goes on at the frame change, ending once.
TEST_F(ScspTest, ADmaRestartedWithinAFrameWaitsAtTheFramesBoundAndGoesOnAtTheFrameChange) {
    constexpr uint32_t kWords = 2047;  // DTLG 0xFFE
    constexpr uint32_t kWholeTransfers = Scsp::kDmaFrameWords / kWords;
    constexpr uint32_t kLastWords = Scsp::kDmaFrameWords % kWords;
    static_assert(kLastWords > 0 && kLastWords < 0x100);
    for (uint32_t i = 0; i < 0x100; ++i) Reg(2 * i) = uint16_t(0xA000 + i);
    // Registers to memory from the slot registers into `memory`, marked beforehand.
    auto transfer = [&](uint32_t memory) {
        for (uint32_t i = 0; i < 0x100; ++i) Poke(memory + 2 * i, 0xEEEE);
        Reg(kScipd) = 0;
        Reg(0x412) = uint16_t(memory);
        Reg(0x414) = uint16_t((memory >> 16) << 12);
        scsp->Write(Scsp::kRegisters + 0x416, 0x3000 | 0xFFE, 1);
    };
    for (uint32_t n = 0; n < kWholeTransfers; ++n) {
        transfer(0x20000);
        ASSERT_EQ(Reg(kScipd) & 0x10, 0x10) << "transfer " << n << " ends";
    }
    EXPECT_EQ(Peek(0x20000 + 2 * 0xFF), 0xA0FFu);
    transfer(0x30000);
    EXPECT_EQ(Peek(0x30000 + 2 * (kLastWords - 1)), 0xA000u + kLastWords - 1);
    EXPECT_EQ(Peek(0x30000 + 2 * kLastWords), 0xEEEEu) << "the word past the bound waits";
    EXPECT_EQ(Reg(kScipd) & 0x10, 0) << "no end while in progress";
    EXPECT_TRUE(scsp->IsDmaHeld());
    EXPECT_NE(Reg(0x416) & 0x1000, 0) << "DEXE stays set";
    transfer(0x40000);
    EXPECT_EQ(Peek(0x40000), 0xEEEEu) << "no second transfer starts";
    RenewFrameBounds(*scsp);
    EXPECT_EQ(Peek(0x30000 + 2 * 0xFF), 0xA0FFu) << "the rest moved at the frame change";
    EXPECT_EQ(Reg(kScipd) & 0x10, 0x10);
    EXPECT_EQ(Reg(0x416) & 0x1000, 0);
    EXPECT_EQ(scsp->dmaWords.Spent(), kWords - kLastWords);
}

TEST_F(ScspTest, SoundResetClearsTheCommonWordsOnly) {
    for (uint32_t offset = 0x400; offset < 0x430; offset += 2) Reg(offset) = 0xFFFF;
    scsp->Write(Scsp::kRegisters + 0x418, 0x0010, 1);
    scsp->ResetCommon();
    for (uint32_t offset : {0x400u, 0x402u, 0x408u, 0x40Au, 0x40Cu, 0x40Eu, 0x410u, 0x412u, 0x414u, 0x418u,
                            0x41Au, 0x41Cu, 0x41Eu})
        EXPECT_EQ(Reg(offset), 0) << std::hex << offset;
    EXPECT_EQ(Reg(0x404), 0x0900);
    for (uint32_t offset : {0x406u, 0x416u, 0x420u, 0x422u, 0x424u, 0x42Au, 0x42Cu})
        EXPECT_EQ(Reg(offset), 0xFFFF) << std::hex << offset;
    EXPECT_EQ(scsp->TimerCountA, 0) << "a running timer keeps running";
    int32_t volume = 1;
    scsp->Output->Primary->GetVolume(&volume);
    EXPECT_EQ(volume, 0) << "no master-volume action";
}

}  // namespace
