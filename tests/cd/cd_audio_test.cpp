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

}  // namespace
