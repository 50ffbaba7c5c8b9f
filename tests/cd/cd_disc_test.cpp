// The synthetic disc (tests/cd/make_disc.sh) read through the CD block's registers with the
// command sequence a boot uses.
#include "cd_rig.h"
#include "platform/message_box.h"
#include "platform/thread.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

const std::string kDiscDir = VESTREL_CD_DISC_DIR;

struct FileInfo {
    uint32_t fad, size;
    uint8_t number, flags;
};

struct CdDisc : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(rig.block.IsReady());
        rig.Command(0x0100);          // GetHardwareInfo: the disc is accepted now
        ASSERT_EQ(rig.Get(&CdBlock::status), kCdStatusDiscAccepted);
        rig.Command(0x0400);          // InitSystem
        rig.Command(0x6000);          // 2,048-byte sectors
        rig.Command(0x48FC);          // ResetSelector, all of it
        rig.Command(0x3000, 0, 0);    // sectors to filter 0
        rig.Command(0x7000, 0, 0x00FF, 0xFFFF);  // the root directory
    }
    FileInfo Info(uint32_t number) {
        rig.Command(0x7300, 0, uint16_t(number >> 16), uint16_t(number));
        uint16_t words[6];
        for (uint16_t& word : words) word = uint16_t(rig.block.ReadRegister(kCdInformationPort, 1));
        return {uint32_t(words[0]) << 16 | words[1], uint32_t(words[2]) << 16 | words[3],
                uint8_t(words[5] >> 8), uint8_t(words[5])};
    }
    // ReadFile, then the transfer loop of a boot: wait for sectors, take each, read the data
    // port, end the transfer.
    std::vector<uint8_t> ReadWholeFile(uint32_t number) {
        const uint32_t size = Info(number).size;
        rig.Command(0x0600);  // the information port's words count as transferred too
        rig.Command(0x7400, 0, 0, uint16_t(number));
        std::vector<uint8_t> bytes;
        while (bytes.size() < size) {
            if (!rig.WaitFor([this] { return rig.Command(0x5100, 0, 0).cr4 > 0; })) break;
            rig.Command(0x6300, 0, 0, 1);
            const std::vector<uint8_t> sector = rig.ReadFifo(2048);
            bytes.insert(bytes.end(), sector.begin(), sector.end());
            EXPECT_EQ(rig.Command(0x0600).cr2, 0x0400);
        }
        bytes.resize(std::min<size_t>(bytes.size(), size));
        return bytes;
    }
    static std::vector<uint8_t> Source(const std::string& path) {
        const std::string text = ReadFile(kDiscDir + "/" + path);
        return {text.begin(), text.end()};
    }
    CdRig rig{CdDiscFiles{kDiscDir + "/disc.toc", kDiscDir + "/disc.bin"}};
};

TEST_F(CdDisc, RootDirectoryOfTwoSectorsListsEveryFile) {
    std::vector<std::string> expected = {"NUMBERS.TXT;1", "RANDOM.BIN;1", "SUB"};
    for (int n = 0; n < 80; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT;1", n);
        expected.push_back(name);
    }
    std::sort(expected.begin(), expected.end());
    const Reply scope = rig.Command(0x7200);
    EXPECT_EQ(scope.cr2, expected.size());
    EXPECT_EQ(scope.cr3, 0x0100);
    EXPECT_EQ(scope.cr4, 2u);
    std::vector<std::string> names;
    for (uint32_t n = 2; n < 2u + scope.cr2; ++n) names.push_back(rig.FileName(n));
    EXPECT_EQ(names, expected);
    const FileInfo numbers = Info(rig.NumberOf("NUMBERS.TXT;1"));
    EXPECT_EQ(numbers.size, std::filesystem::file_size(kDiscDir + "/root/NUMBERS.TXT"));
    EXPECT_EQ(numbers.number, rig.NumberOf("NUMBERS.TXT;1"));
    EXPECT_TRUE(Info(rig.NumberOf("SUB")).flags & 2);
}

// ReadDirectory only replies; GetFileInfo of every file (0xFFFFFF) replies 0x0600 and serves
// the file information it already had.
TEST_F(CdDisc, ReadDirectoryAndInfoOfAllFilesChangeNothing) {
    const uint32_t numbers = rig.NumberOf("NUMBERS.TXT;1");
    const FileInfo info = Info(numbers);
    const uint32_t count = rig.FileCount();
    rig.ClearHirq();
    EXPECT_EQ(rig.Command(0x7300, 0, 0x00FF, 0xFFFF), (Reply{0x0100, 0x0600, 0, 0}));
    EXPECT_EQ(rig.Hirq() & 0x03FF, HirqMask(kHirqCmok) | HirqMask(kHirqDrdy));
    rig.ClearHirq();
    EXPECT_EQ(rig.Command(0x7100, 0, 0, uint16_t(rig.NumberOf("SUB"))), (Reply{0x0100, 0x4101, 0x0100, 0x0096}));
    EXPECT_EQ(rig.Hirq() & 0x03FF, HirqMask(kHirqCmok) | HirqMask(kHirqEfls));
    const std::vector<uint32_t> words = rig.InformationWords(7);
    EXPECT_EQ(words, (std::vector<uint32_t>{info.fad >> 16, info.fad & 0xFFFF, info.size >> 16, info.size & 0xFFFF,
                                            0, uint32_t(info.number) << 8 | info.flags, 0xFFFFFFFF}));
    EXPECT_EQ(rig.FileCount(), count);
    EXPECT_EQ(rig.FileName(numbers), "NUMBERS.TXT;1");
}

// The file service reads the 2,048 bytes of user data whatever sector length the program
// set for its plays.
TEST_F(CdDisc, FileServiceReadsUserDataAtEverySectorLength) {
    const uint32_t count = rig.FileCount();
    const FileInfo numbers = Info(rig.NumberOf("NUMBERS.TXT;1"));
    for (uint16_t mode = 0; mode < 4; ++mode) {
        rig.Command(uint16_t(0x6000 | mode));
        rig.Command(0x7000, 0, 0x00FF, 0xFFFF);
        EXPECT_EQ(rig.FileCount(), count) << mode;
        EXPECT_EQ(Info(rig.NumberOf("NUMBERS.TXT;1")).size, numbers.size) << mode;
    }
}

TEST_F(CdDisc, FilesReadBackAsTheirSources) {
    EXPECT_EQ(ReadWholeFile(rig.NumberOf("NUMBERS.TXT;1")), Source("root/NUMBERS.TXT"));
    EXPECT_EQ(ReadWholeFile(rig.NumberOf("RANDOM.BIN;1")), Source("root/RANDOM.BIN"));
    rig.Command(0x7000, 0, 0, uint16_t(rig.NumberOf("SUB")));
    ASSERT_EQ(rig.FileCount(), 1u);
    EXPECT_EQ(ReadWholeFile(2), Source("root/SUB/INNER.TXT"));
}

TEST_F(CdDisc, BootHeaderReachesTheHost) {
    rig.Command(0x1080, 150, 0, 1);
    ASSERT_TRUE(rig.WaitFor([this] { return rig.host.BootHeaderCount() == 1; }));
    std::lock_guard lock(rig.host.headerLock);
    const std::vector<uint8_t>& header = rig.host.bootHeaders[0];
    EXPECT_EQ(std::string(header.begin(), header.begin() + 16), "SEGA SEGASATURN ");
    EXPECT_EQ(header[0xEC], 0x06);
    EXPECT_EQ(header[0xEE], 0x20);
}

TEST_F(CdDisc, TocOfFourTracks) {
    rig.Command(0x0200);
    const std::vector<uint32_t> words = rig.InformationWords(204);
    const std::vector<uint32_t> tracks(words.begin(), words.begin() + 8);
    EXPECT_EQ(tracks, (std::vector<uint32_t>{0x4100, 150, 0x4100, 454, 0x4100, 457, 0x0100, 459}));
    EXPECT_EQ(words[200], 0x0104u);
    EXPECT_EQ(words[203], 459u + 75);
}

// Tracks 2 and 3 carry subheader file numbers 1 and 2; a play across both with filter 0
// asking for file 2 puts track 3's sectors in partition 0 and the others, through the false
// connection, in partition 1.
TEST_F(CdDisc, SubheaderFilterSelectsItsFile) {
    const uint32_t start = rig.block.Locked([this] { return rig.block.TrackStartFad(2); });
    rig.Command(0x4401, 0, 0x0000);       // filter 0: file-number test
    rig.Command(0x4200, 0, 0x0002, 0);    // file number 2
    rig.Command(0x4603, 0x0001, 0x0000);  // true 0, false 1
    rig.Command(uint16_t(0x1080 | start >> 16), uint16_t(start), 0, 5);
    ASSERT_TRUE(rig.WaitFor([this] { return (rig.Get(&CdBlock::status) & 0x0F) == kCdStatusPaused; }));
    EXPECT_TRUE(rig.Get(&CdBlock::isRawMode));
    EXPECT_EQ(rig.SectorsIn(0), 2u);
    EXPECT_EQ(rig.SectorsIn(1), 3u);
    rig.Command(0x6300, 0, 0x0000, 0xFFFF);
    const std::vector<uint8_t> file2 = rig.ReadFifo(4096);
    EXPECT_TRUE(std::all_of(file2.begin(), file2.end(), [](uint8_t byte) { return byte == 'B'; }));
    rig.Command(0x6300, 0, 0x0100, 0xFFFF);
    const std::vector<uint8_t> file1 = rig.ReadFifo(6144);
    EXPECT_TRUE(std::all_of(file1.begin(), file1.end(), [](uint8_t byte) { return byte == 'A'; }));
}

TEST(CdDiscFiles, MissingImageFailsWithItsMessage) {
    TempFolder folder;
    std::vector<std::string> texts;
    const MessageBoxHandler previous = SetMessageBoxHandler(
        [&](std::string_view text, std::string_view) { texts.emplace_back(text); });
    {
        RecordingHost host;
        CdBlock block(&host, 'D', 1, {folder / "none.toc", folder / "none.bin"});
        EXPECT_FALSE(block.IsReady());
        EXPECT_EQ(block.ReadRegister(kCdCr1, 1), 0x0043u);  // still safe to use and delete
        CdBlock drive(&host, 'D', 0, {});
        EXPECT_FALSE(drive.IsReady());
    }
    SetMessageBoxHandler(previous);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "CD-ROMライブラリの初期化に失敗しました。\r\n設定が正しいかどうか確認してください");
}

// A thread of the CD-ROM access that cannot be created: the reader's own box where the reader
// failed, then the CD block's; the block is not ready (power-on stops there), stays safe to
// use and delete (the image's feeder, when it came up, is stopped with it), and the next
// block comes up again.
TEST(CdDiscFiles, AThreadThatCannotBeCreatedFailsWithItsMessages) {
    const std::string library = "|CD-ROMライブラリの初期化に失敗しました。\r\n設定が正しいかどうか確認してください";
    const CdDiscFiles disc{kDiscDir + "/disc.toc", kDiscDir + "/disc.bin"};
    const struct {
        const char* name;
        bool isImage;
        int startsBefore;  // the threads that come up before the one that fails
        std::vector<std::string> boxes;
    } cases[] = {
        {"the reader of a drive", false, 0, {"Error|Error to Create Thread", library}},
        {"the reader of the image", true, 1, {"Error|Error to Create Thread", library}},
        {"the image's audio feeder", true, 0, {library}},
    };
    std::vector<std::string> shown;
    const MessageBoxHandler previous = SetMessageBoxHandler([&](std::string_view text, std::string_view caption) {
        shown.push_back(std::string(caption) + "|" + std::string(text));
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        RecordingHost host;
        auto drive = std::make_unique<MemoryDrive>();
        const MemoryDrive& memory = *drive;
        FailThreadStartAfter(c.startsBefore);
        {
            auto block = c.isImage ? std::make_unique<CdBlock>(&host, 'D', 1, disc)
                                   : std::make_unique<CdBlock>(&host, std::move(drive), true);
            FailThreadStartAfter(-1);
            EXPECT_FALSE(block->IsReady());
            EXPECT_EQ(block->ReadRegister(kCdCr1, 1), 0x0043u);
            EXPECT_EQ(block->ReadRegister(kCdHirq, 1), 0xFFF7u);  // the state it was built with
            if (!c.isImage) {
                EXPECT_EQ(memory.reads.load(), 0);
            }
        }
        EXPECT_EQ(shown, c.boxes);
        EXPECT_EQ(host.BootHeaderCount(), 0u);
    }
    SetMessageBoxHandler(previous);
    CdRig rig{disc};
    EXPECT_TRUE(rig.block.IsReady());
}

}  // namespace
