/*
 * Exercises the sound chip's memory interface on the headless mixer: how bytes, words and longs
 * land in its big-endian words, where the memory ends, and which register accesses act beyond
 * storing. Poke and Peek bypass those actions, so a test can tell the stored word from what Read
 * and Write make of it. The last test opens a second chip on a device that fails.
 */
#include "platform/message_box.h"
#include "tests/sound/scsp_fixture.h"

namespace {

TEST_F(ScspTest, StoresFollowTheWordLayout) {
    // Sizes 0, 1 and 2 are a byte, a word and a long. A word at an odd address is split: 0xABCD at
    // 0x2001 puts 0xAB in the low byte of the first word and 0xCD in the high byte of the next.
    struct Case {
        uint32_t address;
        uint32_t value;
        int size;
        uint16_t at2000, at2002;  // afterwards, from 0x1234 and 0x5678
    } cases[] = {
        {0x2000, 0xAB, 0, 0xAB34, 0x5678},
        {0x2001, 0xAB, 0, 0x12AB, 0x5678},
        {0x2000, 0xABCD, 1, 0xABCD, 0x5678},
        {0x2001, 0xABCD, 1, 0x12AB, 0xCD78},
        {0x2000, 0xAABBCCDD, 2, 0xAABB, 0xCCDD},
        {0x2001, 0xAABBCCDD, 2, 0xAABB, 0xCCDD},  // from the even address below
    };
    for (const Case& c : cases) {
        Poke(0x2000, 0x1234);
        Poke(0x2002, 0x5678);
        scsp->Write(c.address, c.value, c.size);
        EXPECT_EQ(Peek(0x2000), c.at2000) << std::hex << c.address << " size " << c.size;
        EXPECT_EQ(Peek(0x2002), c.at2002) << std::hex << c.address << " size " << c.size;
    }
}

TEST_F(ScspTest, ReadsFollowTheWordLayout) {
    Poke(0x2000, 0x1234);
    Poke(0x2002, 0x5678);
    // Unlike a store, a word read at an odd address is not split: 0x2001 gives the whole word at
    // 0x2000.
    struct Case {
        uint32_t address;
        int size;
        uint32_t value;
    } cases[] = {
        {0x2000, 0, 0x12}, {0x2001, 0, 0x34}, {0x2000, 1, 0x1234}, {0x2001, 1, 0x1234},
        {0x2000, 2, 0x12345678}, {0x2001, 2, 0x12345678},
        {0x100EE6, 0, 0}, {0x100EE6, 1, 0}, {0x100EE6, 2, 0}, {0x1FFFFF, 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(scsp->Read(c.address, c.size), c.value) << std::hex << c.address;
}

TEST_F(ScspTest, AccessesAtTheEndStayInsideTheMemory) {
    scsp->Write(0x100EE6, 0xFFFF, 1);
    scsp->Write(0x1FFFFE, 0xFFFF, 1);
    EXPECT_EQ(scsp->Read(0x100EE6, 1), 0u);
    // A long at the last word reaches the spare bytes only.
    scsp->Write(0x100EE4, 0x11223344, 2);
    // 0x55 replaces the 0x22 of the long before it, making 0x1155; 0x66 falls past the last word.
    scsp->Write(0x100EE5, 0x5566, 1);
    EXPECT_EQ(scsp->Read(0x100EE4, 1), 0x1155u);
    // The long is read from 0x100EE4, and its lower half comes from beyond the last word, so only
    // the upper half is compared.
    EXPECT_EQ(scsp->Read(0x100EE5, 2) >> 16, 0x1155u);
}

TEST_F(ScspTest, StartsWithTheMidiBuffersEmptyAndItsOutput) {
    EXPECT_EQ(scsp->Read(0x100404, 1), 0x0900u);
    EXPECT_NE(scsp->Output, nullptr);
    for (int slot = 0; slot < Scsp::kSlotCount; ++slot) EXPECT_EQ(scsp->Slots[slot].Number, slot);
    EXPECT_EQ(scsp->TimerCountA, -1);
    EXPECT_EQ(scsp->SoundEnabled, 1);
}

TEST_F(ScspTest, MasterVolumeFollowsMvol) {
    // Only the low four bits count, each step below 15 taking off 300: 0xFFF5 gives (15 - 5) *
    // -300 = -3000.
    struct Case {
        uint32_t address;
        uint32_t value;
        int size;
        int32_t volume;
    } cases[] = {
        {0x100400, 0x000F, 1, 0}, {0x100400, 0x0000, 1, -4500}, {0x100401, 0x0C, 0, -900},
        {0x100400, 0xFFF5, 1, -3000},
    };
    for (const Case& c : cases) {
        scsp->Write(c.address, c.value, c.size);
        int32_t volume = 1;
        scsp->Output->Primary->GetVolume(&volume);
        EXPECT_EQ(volume, c.volume) << c.value;
    }
}

TEST_F(ScspTest, MonitoredSlotPositionReplacesTheStoredWord) {
    for (int i = 0; i < 64; ++i) Poke(0x4000 + 2 * i, 0x1000);
    KeyOn(3, {.control = kLoopNormal, .startLow = 0x4000, .loopEnd = 64, .pitch = 0x7800 /* 22,050 Hz */});
    ASSERT_NE(Voice(3).Buffer, nullptr);
    audio.Render(40);  // the play cursor at sample 40
    // Bits 11 and up choose the slot. Reads then give its position in units of 32 samples, here 40
    // >> 5 = 1, while the stored word stays 0x1800.
    scsp->Write(0x100408, 3 << 11, 1);
    EXPECT_EQ(Peek(0x100408), 3u << 11);
    EXPECT_EQ(scsp->Read(0x100408, 1), 40u >> 5);
    EXPECT_EQ(scsp->Read(0x100409, 0), 40u >> 5);
    EXPECT_EQ(scsp->Read(0x100408, 2), 40u >> 5);
    audio.Render(24);  // wrapped to the start
    EXPECT_EQ(scsp->Read(0x100408, 1), 0u);
}

TEST_F(ScspTest, WithSoundDisabledWritesAreOnlyStored) {
    scsp->SoundEnabled = 0;
    KeyOn(0, {.startLow = 0x4000, .loopEnd = 16});
    // KYONEX stays set because the key-on walk, which clears it, did not run.
    EXPECT_EQ(Peek(SlotAddress(0)) & kKeyOnExecute, kKeyOnExecute);
    EXPECT_EQ(Voice(0).Buffer, nullptr);
    scsp->Write(0x100418, 0x00FE, 1);
    EXPECT_EQ(scsp->TimerCountA, -1);
    scsp->Write(0x100416, 0x1010, 1);
    EXPECT_EQ(Peek(0x100416), 0x1010u);
    EXPECT_EQ(Reg(0x420) & 0x10, 0u) << "no DMA ran";
}

TEST_F(ScspTest, ADeviceThatCannotOpenShowsTheMessageAndFailsPowerOn) {
    std::vector<std::string> messages;
    MessageBoxHandler previous =
        SetMessageBoxHandler([&](std::string_view text, std::string_view) { messages.emplace_back(text); });
    HeadlessAudio broken({.failsDeviceCreation = true});
    SetCurrentAudioSystem(&broken);
    {
        Scsp failing;
        EXPECT_EQ(failing.InitOutput(), -1);
    }
    // Both globals are restored before the assertion, which returns on failure and would otherwise
    // leave them referring to this test's locals.
    SetCurrentAudioSystem(&audio);
    SetMessageBoxHandler(previous);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "サウンドデバイスの初期化に失敗しました。\r\nアプリケーションを継続することができません。\r\n");
}

}  // namespace
