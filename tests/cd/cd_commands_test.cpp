#include "cd_rig.h"

#include <gtest/gtest.h>

namespace {

TEST(CdCommands, TraceOnlyAndUnknownCommandsLeaveEverythingAlone) {
    CdRig rig;
    rig.InsertDisc();
    for (uint16_t number : {0x05, 0x12, 0x32, 0x41, 0x55, 0x56, 0x07, 0x13, 0x76, 0xFF}) {
        rig.ClearHirq();
        const uint16_t hirq = rig.Hirq();
        EXPECT_EQ(rig.Command(uint16_t(number << 8 | 0x12), 0x3456, 0x789A, 0xBCDE),
                  (Reply{uint16_t(number << 8 | 0x12), 0x3456, 0x789A, 0xBCDE}))
            << std::hex << number;
        EXPECT_EQ(rig.Hirq(), hirq) << std::hex << number;
    }
}

TEST(CdCommands, GetStatusKeepsAcceptedStatus) {
    CdRig rig;
    rig.InsertDisc();
    EXPECT_EQ(rig.Command(0x0000), (Reply{0x0100, 0x4101, 0x0100, 0x0096}));
    EXPECT_EQ(rig.block.status, kCdStatusDiscAccepted);
    rig.block.status = 0x20;  // low four bits 0 become paused
    rig.Command(0x0000);
    EXPECT_EQ(rig.block.status, kCdStatusPaused);
}

TEST(CdCommands, GetSessionInfo) {
    CdRig rig;  // lead-out 0x01 at FAD 1,150
    rig.InsertDisc();
    EXPECT_EQ(rig.Command(0x0300), (Reply{0x0100, 0, 0x0100, 0x047E}));
    EXPECT_EQ(rig.Command(0x0301), (Reply{0x0100, 0, 0x0100, 0}));
    EXPECT_EQ(rig.Command(0x0302), (Reply{0x0100, 0, 0xFFFF, 0xFFFF}));
}

TEST(CdCommands, EndDataTransferCountsWordsOnce) {
    CdRig rig;
    rig.InsertDisc();
    rig.block.status = kCdStatusPaused;
    rig.block.transferCounter = 2 * 2048;
    EXPECT_EQ(rig.Command(0x0600), (Reply{0x0100, 0x0800, 0, 0}));
    EXPECT_EQ(rig.Command(0x0600), (Reply{0x01FF, 0xFFFF, 0, 0}));
    rig.block.transferCounter = 0x30000;  // words above 16 bits go to CR1's low byte
    EXPECT_EQ(rig.Command(0x0600), (Reply{0x0101, 0x8000, 0, 0}));
}

TEST(CdCommands, DiskSeek) {
    CdRig rig;
    rig.InsertDisc();
    EXPECT_EQ(rig.Command(0x1100, 0, 0, 0), (Reply{0x02FF, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(rig.block.status, kCdStatusStandby);
    // By FAD: to FAD 300 of track 1.
    EXPECT_EQ(rig.Command(0x1180, 0x012C), (Reply{0x0100, 0x4101, 0x0100, 0x012C}));
    // 0xFF/0xFFFF keeps the position.
    EXPECT_EQ(rig.Command(0x11FF, 0xFFFF), (Reply{0x0100, 0x4101, 0x0100, 0x012C}));
    // By track.
    EXPECT_EQ(rig.Command(0x1100, 0x0100), (Reply{0x0100, 0x4101, 0x0100, 0x0096}));
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqCmok));
}

TEST(CdCommands, GetSubcodeQ) {
    CdRig rig;
    rig.InsertDisc();
    rig.Command(0x1180, 200);  // seek to FAD 200
    EXPECT_EQ(rig.Command(0x2000, 1), (Reply{0x2000, 1, 0, 0}));  // CR2 = 1: nothing at all
    EXPECT_EQ(rig.Command(0x2000, 0), (Reply{0x0100, 5, 0, 0}));
    std::vector<uint32_t> words;
    for (int i = 0; i < 6; ++i) words.push_back(rig.block.ReadRegister(kCdInformationPort, 1));
    // CTRL/ADR, track 1, index 1, relative 50, 0, absolute 200; then nothing.
    EXPECT_EQ(words, (std::vector<uint32_t>{0x4101, 0x0100, 0x0032, 0x0000, 0x00C8, 0xFFFFFFFF}));
    EXPECT_FALSE(rig.block.scdqState);
}

TEST(CdCommands, DeviceConnection) {
    CdRig rig;
    rig.InsertDisc();
    rig.Command(0x3000, 0, 0x0500);
    EXPECT_EQ(rig.Command(0x3100), (Reply{0x2100, 0, 0x0500, 0}));
    rig.Command(0x3000, 0, 0x1800);  // filter 24 disconnects
    EXPECT_EQ(rig.Command(0x3100), (Reply{0x2100, 0, 0xFF00, 0}));
}

TEST(CdCommands, InitSystemResetsPlayAndBuffers) {
    CdRig rig;
    rig.InsertDisc();
    rig.block.DeliverSector(0, 150, std::vector<uint8_t>(2048, 1).data(), 2048);
    rig.block.isPlayInProgress = true;
    rig.block.bfulState = true;
    rig.block.sectorFlag = true;
    rig.Command(0x0400);
    EXPECT_EQ(rig.SectorsIn(0), 0u);
    EXPECT_FALSE(rig.block.isPlayInProgress);
    EXPECT_FALSE(rig.block.bfulState);
    EXPECT_FALSE(rig.block.sectorFlag);
    EXPECT_EQ(rig.block.status, kCdStatusPaused);
    EXPECT_EQ(rig.block.DeviceConnection(), 0u);
    EXPECT_EQ(rig.Hirq() & (HirqMask(kHirqCsct) | HirqMask(kHirqPend) | HirqMask(kHirqDrdy)), 0);
    EXPECT_TRUE(rig.Hirq() & HirqMask(kHirqEsel));
}

TEST(CdCommands, PlayDiskByFadOnTheDataTrack) {
    CdRig rig;
    rig.InsertDisc();
    rig.block.isOneSectorWait = false;  // no reader thread here
    rig.block.isRawMode = true;
    EXPECT_EQ(rig.Command(0x1080, 0x0096, 0x0000, 0x0010), (Reply{0x0380, 0x4101, 0x0100, 0x0096}));
    EXPECT_FALSE(rig.block.isRawMode);
    EXPECT_EQ(rig.block.playStartFad, 150u);
    EXPECT_EQ(rig.block.playEndFad, 166u);
    EXPECT_EQ(rig.block.status, kCdStatusPlaying);
    EXPECT_TRUE(rig.block.isPlayInProgress);
    // Start 0: only the end and the position to track 1; nothing starts.
    rig.block.status = kCdStatusPaused;
    rig.Command(0x1000, 0, 0x0080, 0x0020);
    EXPECT_EQ(rig.block.status, kCdStatusPaused);
    EXPECT_EQ(rig.block.playEndFad, 150u + 0x20);
}

// PlayDisk by tracks on a disc of a data track and two audio tracks: the drive plays from the
// start of the first track named to the start of the track after the last one named, which
// for the last track of the disc is the lead-out.
TEST(CdCommands, TrackPlaysCoverExactlyTheirTracks) {
    struct Case {
        const char* name;
        uint16_t cr2, cr3, cr4;
        std::pair<int, int> drivePlay;
        uint32_t endFad;
    };
    const Case cases[] = {
        {"track 2 to track 2", 0x0201, 0x0000, 0x0201, {2, 3}, 2000},
        {"track 2 to track 3, the last", 0x0201, 0x0000, 0x0301, {2, 4}, 3000},
        {"track 3 to track 3", 0x0301, 0x0000, 0x0301, {3, 4}, 3000},
        {"track 2 to the lead-out", 0x0201, 0x0000, 0x0000, {2, 0}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        CdRig rig(DataAndAudioDisc());
        rig.InsertDisc();
        rig.Command(0x1000, c.cr2, c.cr3, c.cr4);
        EXPECT_EQ(rig.drive->TrackPlays(), (std::vector<std::pair<int, int>>{c.drivePlay})) << c.name;
        EXPECT_EQ(rig.block.playEndFad, c.endFad) << c.name;
        EXPECT_EQ(rig.block.positionFad, c.cr2 >> 8 == 2 ? 1000u : 2000u) << c.name;
    }
}

}  // namespace
