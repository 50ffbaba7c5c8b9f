/*
 * Checks which per-game values come out of a settings file when it is looked up by the product
 * number in a disc's boot header. Each test runs in a temporary current folder, writes its own
 * games file there or none, and builds a header in memory to load from. The last test goes through
 * the machine instead, which posts the loaded settings for another caller to take.
 */
#include "machine/config/game_settings.h"

#include "machine/saturn_machine.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

// A boot header whose product number field (10 bytes at 0x20) holds number, blank-padded.
std::array<uint8_t, 256> BootHeader(const char* number) {
    std::array<uint8_t, 256> header;
    header.fill(' ');
    // The copy leaves out the terminating zero and stops at 10 bytes, so a shorter number keeps
    // its trailing blanks: MK-81088 fills 0x20 to 0x27 and leaves 0x28 and 0x29 blank.
    std::memcpy(header.data() + 0x20, number, std::min<size_t>(std::strlen(number), 10));
    return header;
}

class GameSettingsTest : public ::testing::Test {
protected:
    GameSettings Loaded(const char* number) {
        GameSettings record;
        // The header is a temporary that lives until this statement ends, so the pointer is good
        // only during the call.
        record.Load(BootHeader(number).data());
        return record;
    }

    // Must stay declared before current, which is built from its path and destroyed first.
    TempFolder folder;
    ScopedCurrentFolder current{folder.path};
};

TEST_F(GameSettingsTest, WithoutGamesDatEveryValueKeepsItsDefault) {
    GameSettings record = Loaded("T-1234G");
    EXPECT_EQ(record.productNumber, "T-1234G");
    EXPECT_EQ(record.priorityMode, 0);
    EXPECT_EQ(record.edsrShift, 1);
    EXPECT_EQ(record.vSync, 30);
    EXPECT_EQ(record.cdWait, 1);
    EXPECT_EQ(record.maxTexCnt, 1000);
    EXPECT_EQ(record.bankChck, 1);
    EXPECT_EQ(record.frameWait, 166);
    EXPECT_EQ(record.normalSpriteCheck, 1);
    EXPECT_EQ(record.scaleSpriteCheck, 0);
    EXPECT_EQ(record.distSpriteCheck, 0);
    EXPECT_EQ(record.charPtnChck, 1);
    EXPECT_EQ(record.adxStream, 0);
    EXPECT_EQ(record.oneSectorWait, 1);
}

// The file exists but has no section for this game: cdWait becomes 5 instead of 1, while vSync
// stays 30 rather than taking the other section's 60.
TEST_F(GameSettingsTest, WithGamesDatAMissingCdWaitGivesFive) {
    WriteFile(folder / "games.dat", "[OTHER]\nVSync=60\n");
    GameSettings record = Loaded("T-1234G");
    EXPECT_EQ(record.cdWait, 5);
    EXPECT_EQ(record.vSync, 30);
    EXPECT_EQ(record.frameWait, 166);
}

TEST_F(GameSettingsTest, ASectionGivesItsValues) {
    WriteFile(folder / "Games.dat",
              "[MK-81088]\nVSync=60\nCDWait=-1\nPriorityMode=-1\nEdsrShift=2\nMaxTexCnt=-1\n"
              "FrameWait=150\nOneSectorWait=2\nADXStream=1\n"
              "[T-1234567X]\nVSync=45\n");
    GameSettings record = Loaded("MK-81088");
    EXPECT_EQ(record.vSync, 60);
    EXPECT_EQ(record.cdWait, 5);         // -1 counts as missing for the first four keys
    EXPECT_EQ(record.priorityMode, 0);
    EXPECT_EQ(record.edsrShift, 2);
    EXPECT_EQ(record.maxTexCnt, -1);     // ... and is kept as a value for the others
    EXPECT_EQ(record.frameWait, 150);
    EXPECT_EQ(record.oneSectorWait, 2);
    EXPECT_EQ(record.adxStream, 1);

    // A number of 10 characters without a blank is used whole.
    EXPECT_EQ(Loaded("T-1234567X").vSync, 45);
    EXPECT_EQ(Loaded("T-1234567X").productNumber, "T-1234567X");
}

TEST_F(GameSettingsTest, GamesDatInUtf16GivesItsValues) {
    for (const SettingsEncoding& encoding : kSettingsEncodings) {
        SCOPED_TRACE(encoding.name);
        // Both values differ from what a missing key gives (30 and 5), so text that was not
        // decoded would fail here.
        WriteFile(folder / "Games.dat", encoding.Encode("[MK-81088]\r\nVSync=60\r\nCDWait=3\r\n"));
        GameSettings record = Loaded("MK-81088");
        EXPECT_EQ(record.vSync, 60);
        EXPECT_EQ(record.cdWait, 3);
    }
}

TEST_F(GameSettingsTest, TheLatestPostIsTakenOnce) {
    WriteFile(folder / "Games.dat", "[GAME-A]\nVSync=40\n[GAME-B]\nVSync=50\n");
    SaturnMachine machine("BIOS.BIN");
    GameSettings taken;
    EXPECT_FALSE(machine.TakePostedGameSettings(taken));
    machine.ApplyGameSettings(BootHeader("GAME-A").data());
    // Posted before the first is taken, so it replaces it; a queue would hand out GAME-A with 40
    // first.
    machine.ApplyGameSettings(BootHeader("GAME-B").data());
    ASSERT_TRUE(machine.TakePostedGameSettings(taken));
    EXPECT_EQ(taken.productNumber, "GAME-B");
    EXPECT_EQ(taken.vSync, 50);
    // Taking empties the post, so a second take reports nothing new.
    EXPECT_FALSE(machine.TakePostedGameSettings(taken));
}

}  // namespace
