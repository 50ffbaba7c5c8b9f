#include "cd/cd_drive_image.h"
#include "cd_rig.h"
#include "platform/headless_audio.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

constexpr int32_t kSectors = 200;
constexpr uint32_t kFramesPerSector = 588;                // at 44.1 kHz
constexpr uint32_t kOutputFramesPerSector = kFramesPerSector * kAudioOutputRate / 44100;
constexpr uint32_t kOutputFramesPerHalf = CdDriveImage::kSectorsPerHalf * kOutputFramesPerSector;
// The value every sample of sector n holds: its own, so the output says which sector played.
int16_t SectorValue(int32_t lba) { return int16_t(100 + lba); }

// A disc of kSectors audio sectors in three tracks (LBA 0, 50 and 120), on the headless mixer.
struct ImageAudio : ::testing::Test {
    void SetUp() override {
        std::string image;
        for (int32_t lba = 0; lba < kSectors; ++lba)
            for (uint32_t i = 0; i < 2 * kFramesPerSector; ++i) {
                const int16_t value = SectorValue(lba);
                image.append(reinterpret_cast<const char*>(&value), 2);
            }
        WriteFile(folder / "disc.bin", image);
        // FADs 150, 200, 270 and the lead-out at 350.
        const uint8_t toc[] = {1, 0x01, 0, 0, 150, 2, 0x01, 0, 0, 200, 3, 0x01, 0, 0x01, 0x0E,
                               0xAA, 0x01, 0, 0x01, 0x5E};
        WriteFile(folder / "disc.toc", std::string(toc, toc + sizeof toc));
        ASSERT_EQ(audio.CreateDevice(&device), kAudioOk);
        ASSERT_EQ(device->SetCooperativeLevel(nullptr, kAudioPriority), kAudioOk);
        ASSERT_TRUE(drive.Open('D'));
        ASSERT_TRUE(drive.SetFiles(1, folder / "disc.toc", folder / "disc.bin"));
        CdToc tracks;
        uint8_t leadOut[4];
        drive.ReadToc(tracks, leadOut);
        drive.SetSoundDevice(device);
    }
    void TearDown() override {
        drive.Close();
        if (device) device->Release();
    }
    // Renders half a buffer at a time, waiting after each half for the feeder's load, until
    // the play ends; gives the sector each output sector's span played (-1 for silence).
    std::vector<int32_t> PlayedSectors() {
        std::vector<int32_t> sectors;
        for (int half = 0; half < 20; ++half) {
            WaitForFeeder(half + 1);
            const std::vector<int16_t> out = audio.Render(kOutputFramesPerHalf);
            for (uint32_t s = 0; s < CdDriveImage::kSectorsPerHalf; ++s) {
                const int16_t left = out[2 * (s * kOutputFramesPerSector + kOutputFramesPerSector / 2)];
                sectors.push_back(left == 0 ? -1 : left - 100);
            }
            if (!drive.IsAudioPlaying()) break;
        }
        while (!sectors.empty() && sectors.back() == -1) sectors.pop_back();
        return sectors;
    }
    // Until the feeder has handled so many wakes since the play, or the play has ended.
    void WaitForFeeder(int32_t loads) {
        EXPECT_TRUE(WaitUntil([&] { return !drive.IsAudioPlaying() || drive.AudioLoads() >= loads; }));
    }
    static std::vector<int32_t> Run(int32_t first, int32_t end) {
        std::vector<int32_t> run;
        for (int32_t lba = first; lba < end; ++lba) run.push_back(lba);
        return run;
    }

    TempFolder folder;
    HeadlessAudio audio;
    AudioDevice* device = nullptr;
    CdDriveImage drive;
};

TEST_F(ImageAudio, RangesPlayTheirSectorsInOrderAndEnd) {
    struct Case {
        const char* name;
        std::function<void(CdDrive&)> play;
        std::vector<int32_t> sectors;
    };
    const Case cases[] = {
        {"a range over three halves", [](CdDrive& d) { d.PlayRange(160, 260); }, Run(10, 110)},
        {"a range of two halves", [](CdDrive& d) { d.PlayRange(150, 214); }, Run(0, 64)},
        {"a range inside a half", [](CdDrive& d) { d.PlayRange(170, 190); }, Run(20, 40)},
        {"a range to the lead-out", [](CdDrive& d) { d.PlayRange(150 + 150, 0); }, Run(150, kSectors)},
        {"track 1 to track 2", [](CdDrive& d) { d.PlayTracks(1, 2); }, Run(0, 50)},
        {"track 2 alone", [](CdDrive& d) { d.PlayTracks(2, 3); }, Run(50, 120)},
        {"track 2 to the last track: the lead-out", [](CdDrive& d) { d.PlayTracks(2, 4); }, Run(50, kSectors)},
        {"track 2 to the lead-out", [](CdDrive& d) { d.PlayTracks(2, 0); }, Run(50, kSectors)},
        {"track 3, end past the tracks", [](CdDrive& d) { d.PlayTracks(3, 7); }, Run(120, kSectors)},
        {"an empty range", [](CdDrive& d) { d.PlayRange(170, 170); }, {}},
        {"a backward range", [](CdDrive& d) { d.PlayRange(190, 170); }, {}},
        {"a range before the disc", [](CdDrive& d) { d.PlayRange(100, 170); }, {}},
        {"no track 4", [](CdDrive& d) { d.PlayTracks(4, 0); }, {}},
        {"no track 0", [](CdDrive& d) { d.PlayTracks(0, 2); }, {}},
    };
    for (const Case& c : cases) {
        c.play(drive);
        EXPECT_EQ(PlayedSectors(), c.sectors) << c.name;
        EXPECT_FALSE(drive.IsAudioPlaying()) << c.name;
    }
}

TEST_F(ImageAudio, StopAndANewPlayEndTheOldOne) {
    drive.PlayRange(150, 0);
    WaitForFeeder(1);
    audio.Render(kOutputFramesPerSector);
    drive.StopAudio();
    EXPECT_FALSE(drive.IsAudioPlaying());
    EXPECT_EQ(PlayedSectors(), std::vector<int32_t>{});

    drive.PlayRange(150, 0);
    drive.PlayRange(180, 190);
    EXPECT_EQ(PlayedSectors(), Run(30, 40));
}

TEST_F(ImageAudio, WithoutASoundDeviceNothingPlays) {
    drive.SetSoundDevice(nullptr);
    drive.PlayTracks(1, 0);
    EXPECT_FALSE(drive.IsAudioPlaying());
    EXPECT_EQ(PlayedSectors(), std::vector<int32_t>{});
}

// The play command's repeat: once the reader finds the audio ended (it asks the drive about
// once a second), a repeated play starts the track again and any other play ends with PEND.
// The drive of three audio tracks reports every play over at once.
TEST(CdAudioPlay, APlayCommandRepeatsItsTrackOrEnds) {
    for (const bool isRepeat : {false, true}) {
        auto drive = std::make_unique<MemoryDrive>();
        drive->toc = {CdTocEntry::Of(kCtrlAdrAudio, 150), CdTocEntry::Of(kCtrlAdrAudio, 200),
                      CdTocEntry::Of(kCtrlAdrAudio, 270)};
        drive->leadOut = CdTocEntry::Of(kCtrlAdrAudio, 350);
        CdRig rig(std::move(drive), true);
        rig.InsertDisc();
        rig.ClearHirq();
        rig.Command(0x1000, 0x0101, isRepeat ? 0x0100 : 0x0000, 0x0101);  // track 1 to its end
        const std::pair<int, int> track1 = {1, 2};
        if (isRepeat) {
            ASSERT_TRUE(rig.WaitFor([&] { return rig.drive->TrackPlays().size() >= 2; }));
            for (const std::pair<int, int>& play : rig.drive->TrackPlays()) EXPECT_EQ(play, track1);
            EXPECT_EQ(rig.Hirq() & HirqMask(kHirqPend), 0);
        } else {
            ASSERT_TRUE(rig.WaitFor([&] { return (rig.Hirq() & HirqMask(kHirqPend)) != 0; }));
            EXPECT_EQ(rig.Get(&CdBlock::status) & 0x0F, kCdStatusPaused);
            rig.block.Rom().StopThread();
            EXPECT_EQ(rig.drive->TrackPlays(), (std::vector<std::pair<int, int>>{track1}));
        }
    }
}


using Range = std::pair<uint32_t, uint32_t>;
using Tracks = std::vector<std::pair<int, int>>;

// PlayDisk plays CD audio by FAD on an audio track, resumes a track play inside its range or
// a paused play where it stopped: the drive plays the range, and the position, the end and
// the reply follow it.
TEST(CdAudioPlay, PlayDiskPlaysItsRangeOnTheDrive) {
    struct Case {
        const char* name;
        std::function<void(CdRig&)> before;
        Reply command;
        Range range;
        int32_t track;
    };
    const auto nothing = [](CdRig&) {};
    const auto seekTo = [](uint16_t fad) { return [fad](CdRig& rig) { rig.Command(0x1180, fad); }; };
    const Case cases[] = {
        {"by FAD, a length", nothing, {0x1080, 1200, 0x0080, 100}, {1200, 1300}, 2},
        {"by FAD, a length over 16 bits", nothing, {0x1080, 1200, 0x0081, 0}, {1200, 1200 + 0x10000}, 2},
        {"by FAD to the lead-out", nothing, {0x1080, 1200, 0, 0}, {1200, 3000}, 2},
        {"by FAD to the start of the track after track 2", nothing, {0x1080, 1200, 0, 0x0201}, {1200, 2000}, 2},
        {"by FAD, the end kept", [](CdRig& rig) { rig.block.playEndFad = 2500; }, {0x1080, 2200, 0x00FF, 0xFFFF},
         {2200, 2500}, 3},
        {"track 2 resumed inside it", seekTo(1500), {0x1000, 0x0201, 0x8000, 0x0201}, {1500, 2000}, 2},
        {"track 2 resumed from track 3", seekTo(2500), {0x1000, 0x0201, 0x8000, 0x0201}, {1000, 2000}, 2},
        {"track 2 resumed past its length", seekTo(1010), {0x1000, 0x0201, 0x8080, 5}, {1000, 1005}, 2},
        {"a pause resumed where it stopped",
         [](CdRig& rig) {
             rig.Command(0x1080, 1200, 0x0080, 100);
             rig.Command(0x11FF, 0xFFFF);  // DiskSeek that keeps the position: the pause
             rig.block.positionFad = 1250;  // as far as the audio had come
         },
         {0x1000, 0xFFFF, 0xFFFF, 0xFFFF}, {1250, 1300}, 2},
    };
    for (const Case& c : cases) {
        CdRig rig(DataAndAudioDisc());
        rig.InsertDisc();
        c.before(rig);
        rig.ClearHirq();
        const Reply reply = rig.Command(c.command.cr1, c.command.cr2, c.command.cr3, c.command.cr4);
        const uint32_t position = c.range.first;
        EXPECT_EQ(reply, (Reply{0x0380, uint16_t(0x0100 | c.track), uint16_t(0x0100 | position >> 16),
                                uint16_t(position)}))
            << c.name;
        ASSERT_FALSE(rig.drive->RangePlays().empty()) << c.name;
        EXPECT_EQ(rig.drive->RangePlays().back(), c.range) << c.name;
        EXPECT_EQ(rig.block.positionFad, position) << c.name;
        EXPECT_EQ(rig.block.positionTrack, c.track) << c.name;
        EXPECT_EQ(rig.block.playEndFad, c.range.second) << c.name;
        EXPECT_EQ(rig.block.status, kCdStatusPlaying) << c.name;
        EXPECT_TRUE(rig.block.isPlayInProgress) << c.name;
        EXPECT_TRUE(rig.block.Rom().IsAudio()) << c.name;
        EXPECT_EQ(rig.Hirq() & (HirqMask(kHirqCmok) | HirqMask(kHirqPend)), HirqMask(kHirqCmok)) << c.name;
    }

    // A resume on the data track starts nothing.
    CdRig rig(DataAndAudioDisc());
    rig.InsertDisc();
    rig.Command(0x10FF, 0xFFFF, 0xFFFF, 0xFFFF);
    EXPECT_TRUE(rig.drive->RangePlays().empty());
    EXPECT_FALSE(rig.block.isPlayInProgress);
    EXPECT_FALSE(rig.block.Rom().IsAudio());
}

// The forms of PlayDisk that only set the end (no start, or M = 0xFF) leave a data play in
// progress playing: only its end changes, and without a start the position goes to track 1.
TEST(CdAudioPlay, PlayDiskFormsThatSetOnlyTheEndKeepThePlayGoing) {
    struct Case {
        const char* name;
        Reply command;
        uint32_t endFad, positionFad;
    };
    const Case cases[] = {
        {"no start, to the end", {0x1000, 0, 0, 0}, 0xFFFFFFFF, 150},
        {"no start, a length from the position", {0x1000, 0, 0x0080, 0x0020}, 160 + 0x20, 150},
        {"no start, to the start of the track after track 2", {0x1000, 0, 0, 0x0201}, 2000, 150},
        {"M = 0xFF, a length from the play's start", {0x1080, 0x00C8, 0xFF01, 0x0002}, 150 + 0x10002, 160},
    };
    for (const Case& c : cases) {
        CdRig rig(DataAndAudioDisc());
        rig.InsertDisc();
        rig.block.isOneSectorWait = false;  // no reader thread here
        rig.Command(0x1080, 150, 0, 0x10);  // a data play of 16 sectors from FAD 150
        rig.block.positionFad = 160;        // as far as the reader had come
        rig.ClearHirq();
        rig.Command(c.command.cr1, c.command.cr2, c.command.cr3, c.command.cr4);
        EXPECT_EQ(rig.block.playEndFad, c.endFad) << c.name;
        EXPECT_EQ(rig.block.positionFad, c.positionFad) << c.name;
        EXPECT_EQ(rig.block.status, kCdStatusPlaying) << c.name;
        EXPECT_TRUE(rig.block.isPlayInProgress) << c.name;
        EXPECT_EQ(rig.block.playStartFad, 150u) << c.name;
        EXPECT_EQ(rig.Hirq() & HirqMask(kHirqCmok), HirqMask(kHirqCmok)) << c.name;
        EXPECT_TRUE(rig.drive->RangePlays().empty()) << c.name;
    }
}

// A play, seek or initialisation while CD audio plays stops the audio first; a new play then
// starts its own.
TEST(CdAudioPlay, APlayOrSeekWhileAudioPlaysStopsItFirst) {
    struct Case {
        const char* name;
        Reply command;
        bool isAudioAfter;
    };
    const Case cases[] = {
        {"PlayDisk by FAD", {0x1080, 2200, 0x0080, 10}, true},
        {"PlayDisk of track 3", {0x1000, 0x0301, 0, 0x0301}, true},
        {"DiskSeek", {0x1180, 1100, 0, 0}, false},
        {"InitSystem", {0x0400, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        CdRig rig(DataAndAudioDisc());
        rig.InsertDisc();
        rig.Command(0x1080, 1200, 0x0080, 100);
        ASSERT_TRUE(rig.block.Rom().IsAudio()) << c.name;
        rig.Command(c.command.cr1, c.command.cr2, c.command.cr3, c.command.cr4);
        EXPECT_EQ(rig.drive->stops.load(), 1) << c.name;
        EXPECT_EQ(rig.block.Rom().IsAudio(), c.isAudioAfter) << c.name;
        EXPECT_EQ(rig.block.isPlayInProgress, c.isAudioAfter) << c.name;
    }
}

// A track play of the data track plays CD audio and delivers its sectors; once the reader
// has reached the end FAD, play in progress is clear and the reader stops the audio.
TEST(CdAudioPlay, TheReaderStopsAudioOnceThePlayHasEnded) {
    CdRig rig(DataAndAudioDisc(), true);
    rig.block.SetReadWait(0, true);
    rig.InsertDisc();
    rig.Command(0x3000, 0, 0x0000);           // sectors to filter 0
    rig.Command(0x1000, 0, 0x0080, 0x0004);  // only the end: 4 sectors from FAD 150
    rig.Command(0x1000, 0x0101, 0x0080, 0);  // track 1, the end kept
    EXPECT_EQ(rig.drive->TrackPlays(), (Tracks{{1, 0}}));
    ASSERT_TRUE(rig.WaitFor([&] { return !rig.block.Locked([&] { return rig.block.Rom().IsAudio(); }); }));
    EXPECT_EQ(rig.drive->stops.load(), 1);
    EXPECT_EQ(rig.SectorsIn(0), 4u);
    EXPECT_EQ(rig.Get(&CdBlock::status), kCdStatusPaused);
    EXPECT_FALSE(rig.Get(&CdBlock::isPlayInProgress));
}

// Once the drive's audio of a range has ended (the reader asks about once a second), a
// repeated range plays again as the whole tracks it touched, and a resumed pause always
// repeats; a range without repeat ends with PEND. The drive reports every play over at once.
TEST(CdAudioPlay, ARepeatedRangePlaysAgainAsWholeTracks) {
    struct Case {
        const char* name;
        std::function<void(CdRig&)> play;
        Tracks repeat;  // none: the play ends
    };
    const Case cases[] = {
        {"to the start of track 3, repeated", [](CdRig& rig) { rig.Command(0x1080, 1200, 0x0100, 0x0201); },
         {{2, 3}}},
        {"inside track 2, repeated", [](CdRig& rig) { rig.Command(0x1080, 1200, 0x0180, 100); }, {{2, 3}}},
        {"to the lead-out, repeated", [](CdRig& rig) { rig.Command(0x1080, 1200, 0x0100, 0); }, {{2, 4}}},
        {"to the start of track 3", [](CdRig& rig) { rig.Command(0x1080, 1200, 0x0000, 0x0201); }, {}},
        {"a pause resumed",
         [](CdRig& rig) {
             rig.Command(0x1080, 1200, 0x0000, 0x0201);
             rig.Command(0x11FF, 0xFFFF);
             rig.Command(0x1000, 0xFFFF, 0xFFFF, 0xFFFF);
         },
         {{2, 3}}},
    };
    for (const Case& c : cases) {
        CdRig rig(DataAndAudioDisc(), true);
        rig.InsertDisc();
        rig.ClearHirq();
        c.play(rig);
        ASSERT_TRUE(rig.WaitFor(
            [&] { return !rig.drive->TrackPlays().empty() || (rig.Hirq() & HirqMask(kHirqPend)) != 0; }))
            << c.name;
        rig.block.Rom().StopThread();
        if (!c.repeat.empty()) {
            EXPECT_EQ(rig.drive->TrackPlays(), c.repeat) << c.name;
            EXPECT_EQ(rig.Get(&CdBlock::positionTrack), 2) << c.name;
            EXPECT_EQ(rig.Hirq() & HirqMask(kHirqPend), 0) << c.name;
        } else {
            EXPECT_TRUE(rig.drive->TrackPlays().empty()) << c.name;
            EXPECT_EQ(rig.Get(&CdBlock::status), kCdStatusPaused) << c.name;
        }
    }
}

}  // namespace
