// What the CD block's own commands ask of the drive in a frame: a loop of them is served from
// what the block holds, or held for the frame change, once the frame's requests are spent.
#include "cd_rig.h"
#include "tests/frame_change.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

const std::string kDiscDir = VESTREL_CD_DISC_DIR;

// The synthetic disc's ISO 9660 volume (a root of two sectors, a directory SUB of one file)
// on a data track, with two audio tracks after it, in a drive that counts what it is asked.
std::unique_ptr<MemoryDrive> VolumeDrive() {
    auto drive = DataAndAudioDisc();
    auto iso = std::make_shared<const std::string>(ReadFile(kDiscDir + "/disc.iso"));
    drive->makeSector = [iso](int32_t lba, uint8_t* raw) {
        uint8_t data[kCookedSectorSize] = {};
        const size_t at = size_t(lba) * kCookedSectorSize;
        if (at + kCookedSectorSize <= iso->size()) std::memcpy(data, iso->data() + at, kCookedSectorSize);
        raw_sector::WriteMode1Sector(raw, uint32_t(lba), data);
    };
    return drive;
}

// The bits the commands here complete with.
constexpr uint16_t kCompletionBits = HirqMask(kHirqCmok) | HirqMask(kHirqDrdy) | HirqMask(kHirqEfls);

struct CdDriveRequests : ::testing::Test {
    void SetUp() override {
        rig.InsertDisc();
        rig.Command(0x7000, 0, 0x00FF, 0xFFFF);  // the root directory
        rootCount = rig.FileCount();
        NewFrame();
    }
    // The frame change as the machine makes it: the status report, then the block's own.
    void NewFrame() {
        rig.block.ReportStatus();
        RenewFrameBounds(rig.block);
        frameStart = rig.drive->Requests();
    }
    int RequestsThisFrame() const { return rig.drive->Requests() - frameStart; }
    int32_t RequestsLeft() { return rig.block.Locked([this] { return rig.block.DriveRequestsLeft(); }); }
    bool IsHeld() { return rig.block.Locked([this] { return rig.block.IsCommandHeld(); }); }
    // Spends what the frame has left on media polls.
    void SpendFrame() {
        while (RequestsLeft() > 0) rig.Command(0x0100);
    }

    CdRig rig{VolumeDrive()};
    uint32_t rootCount = 0;
    int frameStart = 0;
};

// A thousand ChangeDirectory commands to the directory loaded, or GetToc commands, in one
// frame ask the drive for no more than the frame's requests and one command's own (the root's
// two sectors); each replies and completes as the first did and serves what a read gives. The
// next frame reads again.
TEST_F(CdDriveRequests, LoopOfCommandsThatReadAgainIsServedFromWhatTheBlockHolds) {
    rig.Command(0x0200);
    const std::vector<uint32_t> toc = rig.InformationWords(204);
    NewFrame();
    struct Case {
        const char* name;
        Reply command;
        uint16_t bits;
        std::function<void()> checkServed;
    };
    const Case cases[] = {
        {"ChangeDirectory to the root", {0x7000, 0, 0x00FF, 0xFFFF}, HirqMask(kHirqCmok) | HirqMask(kHirqEfls),
         [&] { EXPECT_EQ(rig.FileCount(), rootCount); }},
        {"GetToc", {0x0200, 0, 0, 0}, HirqMask(kHirqCmok) | HirqMask(kHirqDrdy),
         [&] { EXPECT_EQ(rig.InformationWords(204), toc); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto run = [&] {
            rig.ClearHirq();
            const Reply reply = rig.Command(test.command.cr1, test.command.cr2, test.command.cr3, test.command.cr4);
            EXPECT_EQ(rig.Hirq() & kCompletionBits, test.bits);
            return reply;
        };
        const Reply first = run();
        for (int n = 0; n < 1000; ++n) ASSERT_EQ(run(), first) << n;
        EXPECT_FALSE(IsHeld());
        EXPECT_GE(RequestsThisFrame(), CdBlock::kFrameDriveRequests);
        EXPECT_LE(RequestsThisFrame(), CdBlock::kFrameDriveRequests + 2);
        test.checkServed();
        NewFrame();
        run();
        EXPECT_GT(RequestsThisFrame(), 0);
        NewFrame();
    }
}

// Past the frame's requests a command whose result the block does not hold asks nothing of
// the drive and sets no bit until the frame change, which runs it with the new frame's
// requests: its completion bits and its work come then.
TEST_F(CdDriveRequests, CommandPastTheFrameIsHeldUntilTheFrameChange) {
    const uint16_t sub = uint16_t(rig.NumberOf("SUB"));
    ASSERT_NE(sub, 0);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        Reply command;
        uint16_t bits;
        std::function<void()> checkDone;
    };
    const Case cases[] = {
        {"GetHardwareInfo polls the drive", [&] { rig.drive->isPresent = false; }, {0x0100, 0, 0, 0},
         HirqMask(kHirqCmok), [&] { EXPECT_EQ(rig.Get(&CdBlock::status), kCdStatusNoDisc); }},
        {"ChangeDirectory to another directory", [] {}, {0x7000, 0, 0, sub},
         HirqMask(kHirqCmok) | HirqMask(kHirqEfls), [&] { EXPECT_EQ(rig.FileCount(), 1u); }},
        {"GetToc after a disc change", [&] {
             rig.drive->isPresent = false;
             rig.block.Locked([&] { rig.block.Rom().PollMedia(); });  // the reader's poll
         }, {0x0200, 0, 0, 0}, HirqMask(kHirqCmok) | HirqMask(kHirqDrdy),
         [&] { EXPECT_EQ(rig.InformationWords(204)[0], 0x4100u); }},
        {"PlayDisk of an audio track", [] {}, {0x1000, 0x0201, 0, 0x0201}, HirqMask(kHirqCmok),
         [&] { EXPECT_EQ(rig.drive->TrackPlays().size(), 1u); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SpendFrame();
        test.prepare();
        rig.ClearHirq();
        const int before = rig.drive->Requests();
        rig.Command(test.command.cr1, test.command.cr2, test.command.cr3, test.command.cr4);
        EXPECT_EQ(rig.Hirq() & kCompletionBits, 0);
        EXPECT_EQ(rig.drive->Requests(), before);
        EXPECT_TRUE(IsHeld());
        if (test.command.cr1 == 0x7000) {
            EXPECT_EQ(rig.FileCount(), rootCount);
        }
        NewFrame();
        EXPECT_FALSE(IsHeld());
        EXPECT_EQ(rig.Hirq() & kCompletionBits, test.bits);
        EXPECT_GT(rig.drive->Requests(), before);
        test.checkDone();
        // Back to the disc in the drive and its root, for the next case.
        rig.drive->isPresent = true;
        rig.InsertDisc();
        rig.Command(0x7000, 0, 0x00FF, 0xFFFF);
        NewFrame();
    }
}

// A second command past the frame takes the held one's place: only the later one runs at the
// frame change.
TEST_F(CdDriveRequests, LaterHeldCommandTakesTheHeldOnesPlace) {
    const uint16_t sub = uint16_t(rig.NumberOf("SUB"));
    SpendFrame();
    rig.Command(0x7000, 0, 0, sub);
    const int polls = rig.drive->polls;
    rig.Command(0x0100);
    NewFrame();
    EXPECT_EQ(rig.drive->polls, polls + 1);
    EXPECT_EQ(rig.FileCount(), rootCount);
}

}  // namespace
