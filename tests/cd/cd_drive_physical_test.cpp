/*
 * Runs the two drive classes, CdDriveIoctl and CdDriveScsi, against FakeCdDrives instead of real
 * hardware. Each drive is built from the fake's maker and a temporary device folder, opened by
 * letter, and then judged both by what it returns and by what reached the fake: opens, reads,
 * commands, plays and stops. Tests steer the fake through its switches, such as failsReads or
 * isDiscReady, often while the drive is already open. The fixture builds a new fake for each test,
 * so switches and records carry over only between the cases of a loop inside one test.
 */
#include "cd/cd_drive_physical.h"
#include "fake_cd_device.h"
#include "platform/message_box.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// The checks write EXPECT_TRUE(a == b) so that this file-local operator is found by ordinary
// lookup at the comparison itself.
bool operator==(const CdMsf& a, const CdMsf& b) {
    return a.minute == b.minute && a.second == b.second && a.frame == b.frame;
}

// Two drives, /dev/sr0 (D) and /dev/sr1 (E), in a folder of their own; the disc has a data
// track at 00:02:00, an audio track at 10:00:00 and its lead-out at 60:00:00.
struct PhysicalDrive : ::testing::Test {
    void SetUp() override {
        for (const char* name : {"sr0", "sr1"}) {
            WriteFile(dev / name, "");
            // The key is the full path of the file just written, so a drive found in the folder
            // and the fake's entry for it go by the same string.
            fake.drives[dev / name] = {};
        }
        // sr1 gets its own adapter and vendor so that a description or selection can be told apart
        // from sr0, which keeps the defaults.
        fake.drives[dev / "sr1"].adapter = 1;
        fake.drives[dev / "sr1"].vendor = "MAKER";
        // The third number becomes the high half of ctrlAdr and the second the low half: 4 and 1
        // give 0x41, 0 and 1 give 0x01.
        fake.toc = {{1, 1, 4, {0, 2, 0}}, {2, 1, 0, {10, 0, 0}}, {0xAA, 1, 0, {60, 0, 0}}};
    }
    // Returns a copy taken under the lock, so callers can look through it without holding the
    // lock.
    std::vector<FakeCdDrives::Play> Plays() {
        std::lock_guard guard(fake.lock);
        return fake.plays;
    }
    TempFolder dev;
    FakeCdDrives fake;
};

// Shared by both drive classes. A failed ASSERT in here leaves only this helper; the calling test
// goes on.
template <typename Drive>
void ExpectTheDisc(Drive& drive) {
    CdToc toc;
    uint8_t leadOut[4] = {};
    drive.ReadToc(toc, leadOut);
    ASSERT_EQ(toc.size(), 2u);
    EXPECT_EQ(toc[0].ctrlAdr, 0x41);
    EXPECT_EQ(toc[0].Fad(), 150u);
    EXPECT_EQ(toc[1].ctrlAdr, 0x01);
    // At 75 frames a second, 10:00:00 is 10 * 60 * 75 = 45,000; the data track's 00:02:00 is 2 *
    // 75 = 150 in the same way.
    EXPECT_EQ(toc[1].Fad(), 45000u);
    EXPECT_EQ(leadOut[0], 0x01);
    // The lead-out address is three bytes, highest first: 60 * 60 * 75 = 270,000 is 0x041EB0, so
    // bytes 0x04, 0x1E, 0xB0 follow the control byte.
    EXPECT_EQ(uint32_t(leadOut[1]) << 16 | leadOut[2] << 8 | leadOut[3], 270000u);
}

TEST_F(PhysicalDrive, IoctlOpensTheDriveOfItsLetter) {
    struct Case {
        char letter;
        bool opens;
        std::string path;
    };
    // D stands for sr0 and the letters count up from there, in either case. F would be a third
    // drive, which the folder lacks, and C lies before the first.
    for (const Case& c : {Case{'D', true, dev / "sr0"}, Case{'e', true, dev / "sr1"}, Case{'F', false, ""},
                          Case{'C', false, ""}}) {
        CdDriveIoctl drive(fake.Maker(), dev.path);
        EXPECT_EQ(drive.Open(c.letter), c.opens) << c.letter;
        std::lock_guard guard(fake.lock);
        if (c.opens) {
            EXPECT_EQ(fake.opens.back(), c.path) << c.letter;
        }
    }
}

TEST_F(PhysicalDrive, IoctlTocReadsAndRetries) {
    CdDriveIoctl drive(fake.Maker(), dev.path);
    ASSERT_TRUE(drive.Open('D'));
    // Two failed headers are still within the three attempts of one ReadToc, so the third attempt
    // delivers the disc.
    fake.failingTocHeaders = 2;
    ExpectTheDisc(drive);

    // Three failures leave the TOC empty and the lead-out as it was.
    fake.failingTocHeaders = 3;
    // Starts with an entry so that the empty result shows ReadToc cleared it.
    CdToc toc = {CdTocEntry::Of(0x41, 150)};
    uint8_t leadOut[4] = {9, 9, 9, 9};
    drive.ReadToc(toc, leadOut);
    EXPECT_TRUE(toc.empty());
    EXPECT_EQ(leadOut[0], 9);
}

TEST_F(PhysicalDrive, IoctlReadsUserDataPlainlyAndLongerSectorsThroughReadCd) {
    CdDriveIoctl drive(fake.Maker(), dev.path);
    CdReadRequest request;
    EXPECT_EQ(drive.ReadSectors(request, 0), 0) << "no device: nothing read";
    ASSERT_TRUE(drive.Open('D'));
    request.Lba = 5;
    EXPECT_EQ(drive.ReadSectors(request, 0), 0);
    // User data starts at byte 16 of the raw sector, so 2,048 bytes run from raw byte 16 to 2063.
    EXPECT_EQ(request.Data[0], FakeCdDrives::SectorByte(5, 16));
    EXPECT_EQ(request.Data[2047], FakeCdDrives::SectorByte(5, 2063));
    {
        std::lock_guard guard(fake.lock);
        EXPECT_EQ(fake.reads.back(), (std::pair<uint64_t, size_t>{5 * 2048, 2048}));
    }
    fake.failsReads = true;
    EXPECT_EQ(drive.ReadSectors(request, 0), -1);
    fake.failsReads = false;

    // Raw sectors and the longer sectors of modes 1-3 come whole through READ CD, never as
    // plain reads at another step than 2,048 bytes.
    struct Case {
        int mode, raw;
        int32_t bytes;
        uint32_t firstRawByte;  // where in the raw sector the read starts
    };
    // Each length is what remains of a 2,352-byte sector after the skipped start: 2352 - 12 = 2340
    // and 2352 - 16 = 2336. All cases therefore end at raw byte 2351.
    const Case cases[] = {{3, 0, 2352, 0}, {2, 0, 2340, 12}, {1, 0, 2336, 16}, {0, 1, 2352, 0}, {7, 1, 2352, 0}};
    for (const Case& c : cases) {
        drive.SetSectorMode(c.mode);  // 7 is no mode: the size stays
        CdReadRequest read;
        read.Lba = 9;
        const size_t plainReads = fake.reads.size();
        ASSERT_EQ(drive.ReadSectors(read, c.raw), 0) << c.mode;
        EXPECT_EQ(fake.reads.size(), plainReads) << c.mode;
        EXPECT_EQ(read.BytesRead, c.bytes) << c.mode;
        EXPECT_EQ(read.Data[0], FakeCdDrives::SectorByte(9, c.firstRawByte)) << c.mode;
        EXPECT_EQ(read.Data[c.bytes - 1], FakeCdDrives::SectorByte(9, 2351)) << c.mode;
        // A new request holds zeros, so a zero right after the last byte shows that the read did
        // not run past its length.
        EXPECT_EQ(read.Data[c.bytes], 0) << c.mode;
    }
    // A drive that refuses READ CD fails the read.
    fake.failsScsi = true;
    CdReadRequest refused;
    EXPECT_EQ(drive.ReadSectors(refused, 1), -1);
}

TEST_F(PhysicalDrive, IoctlAudioPlaysAndStops) {
    struct Case {
        const char* name;
        std::function<void(CdDrive&)> play;
        bool plays;
        CdMsf start, end;
    };
    // This fixed time, not the disc's lead-out at 60:00:00, is where CdDriveIoctl ends a play that
    // has no later track or frame to stop at.
    const CdMsf discEnd = {69, 10, 45};
    // Range ends are frame addresses: 4650 / 75 is 62 seconds, or 1:02:00, and 9150 / 75 is 122
    // seconds, or 2:02:00. The second argument of PlayTracks names the track at whose start the
    // play stops, so (1, 1) starts and ends at the same place, while (1, 3) on this two-track disc
    // runs to discEnd.
    const Case cases[] = {
        {"range to the end", [](CdDrive& d) { d.PlayRange(150, 0); }, true, {0, 2, 0}, discEnd},
        {"range", [](CdDrive& d) { d.PlayRange(4650, 9150); }, true, {1, 2, 0}, {2, 2, 0}},
        {"track 1 to the start of track 2", [](CdDrive& d) { d.PlayTracks(1, 2); }, true, {0, 2, 0}, {10, 0, 0}},
        {"track 1 to the last track", [](CdDrive& d) { d.PlayTracks(1, 3); }, true, {0, 2, 0}, discEnd},
        {"track 1 alone", [](CdDrive& d) { d.PlayTracks(1, 1); }, true, {0, 2, 0}, {0, 2, 0}},
        {"track 2 to the end", [](CdDrive& d) { d.PlayTracks(2, 0); }, true, {10, 0, 0}, discEnd},
        {"no track 3", [](CdDrive& d) { d.PlayTracks(3, 0); }, false, {}, {}},
        {"no track 0", [](CdDrive& d) { d.PlayTracks(0, 0); }, false, {}, {}},
    };
    for (const Case& c : cases) {
        CdDriveIoctl drive(fake.Maker(), dev.path);
        ASSERT_TRUE(drive.Open('D'));
        CdToc toc;
        uint8_t leadOut[4];
        drive.ReadToc(toc, leadOut);
        // The fake is shared by all cases and keeps its plays, so each case counts from the number
        // already there.
        const size_t before = Plays().size();
        c.play(drive);
        const std::vector<FakeCdDrives::Play> plays = Plays();
        ASSERT_EQ(plays.size(), before + (c.plays ? 1 : 0)) << c.name;
        if (!c.plays) continue;
        EXPECT_TRUE(plays.back().start == c.start) << c.name;
        EXPECT_TRUE(plays.back().end == c.end) << c.name;
    }
    CdDriveIoctl drive(fake.Maker(), dev.path);
    ASSERT_TRUE(drive.Open('D'));
    drive.StopAudio();
    {
        std::lock_guard guard(fake.lock);
        EXPECT_EQ(fake.stops, 1);
    }
    EXPECT_FALSE(drive.IsAudioPlaying());
    fake.isAudioPlaying = true;
    EXPECT_TRUE(drive.IsAudioPlaying());
}

TEST_F(PhysicalDrive, IoctlMediaChangeOpensTheDriveAgainOnce) {
    CdDriveIoctl drive(fake.Maker(), dev.path);
    ASSERT_TRUE(drive.Open('E'));
    auto opens = [this] {
        std::lock_guard guard(fake.lock);
        return fake.opens.size();
    };
    EXPECT_TRUE(drive.IsMediaPresent());
    fake.isDiscReady = false;
    EXPECT_FALSE(drive.IsMediaPresent());
    // One open came from Open and the second from the first failed media check.
    EXPECT_EQ(opens(), 2u);
    EXPECT_FALSE(drive.IsMediaPresent());
    EXPECT_EQ(opens(), 2u) << "later failures do not open it again";
    fake.isDiscReady = true;
    EXPECT_TRUE(drive.IsMediaPresent());
    // Taken only after the last call of opens(), which takes the same lock itself.
    std::lock_guard guard(fake.lock);
    EXPECT_EQ(fake.opens.back(), dev / "sr1");
}

TEST_F(PhysicalDrive, ScsiListsTheDrivesAndReadsTheOneOfItsLetter) {
    // With sr0 left out and sr2 added, the list is sr1, sr2. Letter E must still select sr1, now
    // first in the list, so a letter follows the device's name and not its place in the list.
    fake.drives[dev / "sr0"].deviceType = 0;  // answers as a disk: left out
    WriteFile(dev / "sr2", "");
    fake.drives[dev / "sr2"] = {};
    CdDriveScsi drive(fake.Maker(), dev.path);
    ASSERT_TRUE(drive.Open('E'));
    ASSERT_EQ(drive.Devices().size(), 2u);
    EXPECT_EQ(drive.Devices()[0].description, "MAKER, PRODUCT v1.00 (1:0:0)");
    EXPECT_EQ(drive.Devices()[0].vendor, "MAKER");
    ASSERT_NE(drive.Selected(), nullptr);
    EXPECT_EQ(drive.Selected()->path, dev / "sr1");

    // Cooked reads give the sectors of the mode's size.
    struct Case {
        int mode, raw;
        uint8_t flags;
        size_t bytes;
        uint32_t sector, index;  // what Data[bytes - 1] holds
    };
    // A raw read in mode 0 sends the same flags and gets the same 2,352 bytes as a cooked read in
    // mode 3.
    for (const Case& c : {Case{0, 1, 0xF8, 2352, 7, 2351}, Case{0, 0, 0x10, 2048, 7, 2063},
                          Case{1, 0, 0x58, 2336, 7, 2351}, Case{2, 0, 0x78, 2340, 7, 2351},
                          Case{3, 0, 0xF8, 2352, 7, 2351}}) {
        drive.SetSectorMode(c.mode);
        CdReadRequest request;
        request.Lba = 7;
        ASSERT_EQ(drive.ReadSectors(request, c.raw), 0);
        EXPECT_EQ(request.Data[c.bytes - 1], FakeCdDrives::SectorByte(c.sector, c.index));
        EXPECT_EQ(request.BytesRead, int32_t(c.bytes));
        EXPECT_EQ(request.Status, 1);
        std::lock_guard guard(fake.lock);
        // The READ CD command holds the sector address in bytes 2 to 5 and the sector count in
        // bytes 6 to 8, highest byte first, here 7 and 1. Byte 9 selects the parts of the sector
        // to return, which is what changes with the mode.
        EXPECT_EQ(fake.commands.back(), (std::vector<uint8_t>{0xBE, 0, 0, 0, 0, 7, 0, 0, 1, c.flags, 0, 0}));
    }

    drive.SetSectorMode(0);
    CdReadRequest tooSmall;
    // A raw read needs 2,352 bytes. The drive answers 0 here, not -1, so the return value alone
    // does not show that data arrived.
    tooSmall.BufferSize = 2048;
    const size_t commands = fake.commands.size();
    EXPECT_EQ(drive.ReadSectors(tooSmall, 1), 0);
    EXPECT_EQ(fake.commands.size(), commands) << "no command for a buffer too small";
    fake.failsScsi = true;
    CdReadRequest request;
    EXPECT_EQ(drive.ReadSectors(request, 1), -1);
}

TEST_F(PhysicalDrive, ScsiWithoutADriveForItsLetterOpensAndReadsNothing) {
    CdDriveScsi drive(fake.Maker(), dev.path);
    // Unlike CdDriveIoctl, Open succeeds without a matching drive; only a null Selected() and the
    // failing reads tell the difference.
    EXPECT_TRUE(drive.Open('G'));
    EXPECT_EQ(drive.Selected(), nullptr);
    CdReadRequest request;
    EXPECT_EQ(drive.ReadSectors(request, 0), -1);
    EXPECT_FALSE(drive.IsMediaPresent());
}

TEST_F(PhysicalDrive, ScsiTocAndAudio) {
    CdDriveScsi drive(fake.Maker(), dev.path);
    ASSERT_TRUE(drive.Open('D'));
    ExpectTheDisc(drive);

    // CdDriveScsi ends an open-ended play at the lead-out of the disc's own TOC, where
    // CdDriveIoctl uses a fixed time.
    const CdMsf leadOut = {60, 0, 0};
    drive.PlayRange(150, 0);
    drive.PlayRange(4650, 9150);
    drive.PlayTracks(2, 0);
    drive.PlayTracks(1, 2);
    drive.PlayTracks(4, 0);  // no such track
    const std::vector<FakeCdDrives::Play> plays = Plays();
    ASSERT_EQ(plays.size(), 4u);
    EXPECT_TRUE(plays[0].start == (CdMsf{0, 2, 0}) && plays[0].end == leadOut);
    EXPECT_TRUE(plays[1].start == (CdMsf{1, 2, 0}) && plays[1].end == (CdMsf{2, 2, 0}));
    EXPECT_TRUE(plays[2].start == (CdMsf{10, 0, 0}) && plays[2].end == leadOut);
    EXPECT_TRUE(plays[3].start == (CdMsf{0, 2, 0}) && plays[3].end == (CdMsf{10, 0, 0}));
    EXPECT_TRUE(drive.IsMediaPresent());
    fake.isDiscReady = false;
    EXPECT_FALSE(drive.IsMediaPresent());

    // A TOC that cannot be read says so and stays empty.
    std::vector<std::string> texts;
    const MessageBoxHandler previous =
        SetMessageBoxHandler([&](std::string_view text, std::string_view) { texts.emplace_back(text); });
    fake.failsScsi = true;
    CdToc toc = {CdTocEntry::Of(0x41, 150)};
    uint8_t bytes[4] = {};
    drive.ReadToc(toc, bytes);
    // The handler refers to the local texts, so the previous one goes back before that vector is
    // gone.
    SetMessageBoxHandler(previous);
    EXPECT_TRUE(toc.empty());
    EXPECT_EQ(texts, (std::vector<std::string>{"faild Read Toc\r\n"}));
}

// A stop goes to the drive; one the drive refuses with a disc in it says "Error Play", and
// without a disc (or a drive) there is nothing to report.
TEST_F(PhysicalDrive, ScsiStopAudioReportsOnlyARefusedStopWithADisc) {
    struct Case {
        const char* name;
        char letter;
        bool failsStop, isDiscReady;
        // Counts the stops that reached the fake, refused ones included.
        int stops;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"a stop", 'D', false, true, 1, {}},
        {"a refused stop", 'D', true, true, 1, {"Error Play"}},
        {"a refused stop without a disc", 'D', true, false, 1, {}},
        {"no drive of the letter", 'G', false, true, 0, {}},
    };
    for (const Case& c : cases) {
        CdDriveScsi drive(fake.Maker(), dev.path);
        drive.Open(c.letter);
        fake.failsStops = c.failsStop;
        fake.isDiscReady = c.isDiscReady;
        {
            std::lock_guard guard(fake.lock);
            // The fake outlives each case, so the count starts again from zero.
            fake.stops = 0;
        }
        std::vector<std::string> texts;
        const MessageBoxHandler previous =
            SetMessageBoxHandler([&](std::string_view text, std::string_view) { texts.emplace_back(text); });
        drive.StopAudio();
        SetMessageBoxHandler(previous);
        std::lock_guard guard(fake.lock);
        EXPECT_EQ(fake.stops, c.stops) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name;
    }
}

}  // namespace
