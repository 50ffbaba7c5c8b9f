#include "cd/cd_drive_image.h"
#include "platform/cd_library.h"
#include "tests/platform/temp_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(TocFile, Records) {
    struct Case {
        const char* name;
        std::string file;
        size_t tracks;  // 0 with no TOC
    };
    const std::string dataTrack = Bytes({0x01, 0x41, 0x00, 0x00, 0x96});
    const std::string leadOut = Bytes({0xAA, 0x01, 0x04, 0x6A, 0x50});
    std::string hundredTracks;
    for (int i = 0; i < 100; ++i) hundredTracks += dataTrack;
    const Case cases[] = {
        {"one data track", dataTrack + leadOut, 1},
        {"no lead-out", dataTrack + dataTrack, 0},
        {"lead-out cut short", dataTrack + leadOut.substr(0, 4), 0},
        {"only a lead-out", leadOut, 0},
        {"bytes after the lead-out", dataTrack + leadOut + "garbage", 1},
        {"track numbers not looked at", Bytes({0x07, 0x01, 0, 0x10, 0}) + dataTrack + leadOut, 2},
        {"more than 99 tracks", hundredTracks + leadOut, 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.file.begin(), c.file.end());
        const std::optional<CdTocFile> toc = ParseTocFile(bytes);
        const bool isOnlyLeadOut = c.file == leadOut;
        EXPECT_EQ(toc.has_value(), c.tracks > 0 || isOnlyLeadOut) << c.name;
        if (toc) {
            EXPECT_EQ(toc->tracks.size(), c.tracks) << c.name;
        }
    }
    const std::vector<uint8_t> bytes = {0x01, 0x41, 0x00, 0x00, 0x96, 0xAA, 0x01, 0x04, 0x6A, 0x50};
    const CdTocFile toc = *ParseTocFile(bytes);
    EXPECT_EQ(toc.tracks[0].ctrlAdr, 0x41);
    EXPECT_EQ(toc.tracks[0].Fad(), 150u);
    EXPECT_EQ(toc.leadOut[0], 0x01);
    EXPECT_EQ(uint32_t(toc.leadOut[1]) << 16 | toc.leadOut[2] << 8 | toc.leadOut[3], 289360u);
    EXPECT_EQ(TocFileBytes(toc), bytes);
}

struct ImageDrive : ::testing::Test {
    // Three raw sectors whose bytes count up from their sector's number times 16.
    void SetUp() override {
        std::string image;
        for (int sector = 0; sector < 3; ++sector)
            for (int i = 0; i < kRawSectorSize; ++i) image += char(sector * 16 + i);
        WriteFile(folder / "disc.bin", image);
        WriteFile(folder / "disc.toc", Bytes({0x01, 0x41, 0, 0, 0x96, 0xAA, 0x01, 0, 0, 0x99}));
        ASSERT_TRUE(drive.Open('D'));
        ASSERT_TRUE(drive.SetFiles(1, folder / "disc.toc", folder / "disc.bin"));
    }
    TempFolder folder;
    CdDriveImage drive;
};

TEST_F(ImageDrive, CookedAndRawReads) {
    CdReadRequest request;
    request.Lba = 1;
    ASSERT_EQ(drive.ReadSectors(request, 0), 0);
    EXPECT_EQ(request.Data[0], uint8_t(16 + 16));      // byte 16 of sector 1
    EXPECT_EQ(request.Data[2047], uint8_t(16 + 2063));
    EXPECT_EQ(request.Data[2048], 0);
    request = {};
    request.Lba = 2;
    ASSERT_EQ(drive.ReadSectors(request, 1), 0);
    EXPECT_EQ(request.Data[2351], uint8_t(32 + 2351));
    // Past the end, before the start, and in raw mode too: failures.
    for (int raw : {0, 1}) {
        for (int32_t lba : {3, 100000, -1}) {
            request = {};
            request.Lba = lba;
            EXPECT_EQ(drive.ReadSectors(request, raw), -1) << lba << " raw " << raw;
        }
    }
    EXPECT_TRUE(drive.IsMediaPresent());
}

// A TOC file named and there must be a TOC: one that ends before its lead-out record, or
// names more than 99 tracks, is refused with the reason; none or an empty one is a disc
// without tracks.
TEST_F(ImageDrive, ANamedTocThatIsNoTocIsRefused) {
    const std::string track = Bytes({0x01, 0x41, 0, 0, 0x96}), leadOut = Bytes({0xAA, 0x01, 0, 0, 0x99});
    std::string hundredTracks;
    for (int i = 0; i < 100; ++i) hundredTracks += track;
    const struct {
        const char* name;
        std::string file;
        std::string reason;  // after the file's name; none: it is used
    } cases[] = {
        {"3 bytes", track.substr(0, 3), " is no TOC: its 3 bytes end before a lead-out record (5 bytes, the first 0xAA)"},
        {"a TOC cut to 10 bytes", (track + track + leadOut).substr(0, 10),
         " is no TOC: its 10 bytes end before a lead-out record (5 bytes, the first 0xAA)"},
        {"more than 99 tracks", hundredTracks + leadOut, " is no TOC: it names more than 99 tracks before its lead-out record"},
        {"empty", "", ""},
        {"a TOC", track + leadOut, ""},
    };
    const std::string path = folder / "named.toc";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.file);
        CdDriveImage named;
        std::string error;
        EXPECT_EQ(named.SetFiles(1, path, folder / "disc.bin", &error), c.reason.empty());
        EXPECT_EQ(error, c.reason.empty() ? "" : path + c.reason);
    }
    CdDriveImage unnamed;
    EXPECT_TRUE(unnamed.SetFiles(1, "", folder / "disc.bin"));
}

TEST_F(ImageDrive, TocAndBadFiles) {
    CdToc toc;
    uint8_t leadOut[4] = {9, 9, 9, 9};
    drive.ReadToc(toc, leadOut);
    ASSERT_EQ(toc.size(), 1u);
    EXPECT_EQ(leadOut[3], 0x99);
    // A TOC file without its lead-out gives no tracks and keeps the lead-out bytes.
    WriteFile(folder / "disc.toc", Bytes({0x01, 0x41, 0, 0, 0x96}));
    leadOut[3] = 7;
    drive.ReadToc(toc, leadOut);
    EXPECT_TRUE(toc.empty());
    EXPECT_EQ(leadOut[3], 7);
    std::filesystem::remove(folder / "disc.toc");
    drive.ReadToc(toc, leadOut);
    EXPECT_TRUE(toc.empty());

    CdDriveImage physical;
    EXPECT_TRUE(physical.SetFiles(0, "", ""));
    EXPECT_FALSE(physical.IsMediaPresent());
}

// Images and TOCs are regular files: a named pipe, a device, a folder or nothing is refused
// at once (a named pipe without a writer would block the open for good), by the image drive
// and by the CD library's image devices alike; a TOC that is not there gives a disc without
// tracks.
TEST_F(ImageDrive, OnlyRegularFilesAreImagesAndTocs) {
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string good = folder / "disc.bin";
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string(folder / "."),
                                    std::string(folder / "none.bin")}) {
        const bool isThere = path != folder / "none.bin";
        CdDriveImage image;
        std::string error;
        EXPECT_FALSE(image.SetFiles(1, folder / "disc.toc", path, &error)) << path;
        EXPECT_NE(error.find(path), std::string::npos) << error;

        CdDriveImage tocOf;
        error.clear();
        EXPECT_EQ(tocOf.SetFiles(1, path, good, &error), !isThere) << path;
        EXPECT_EQ(error.find(path) != std::string::npos, isThere) << error;
        CdToc toc = {CdTocEntry::Of(kCtrlAdrData, 150)};
        uint8_t leadOut[4] = {};
        tocOf.ReadToc(toc, leadOut);
        EXPECT_TRUE(toc.empty()) << path;

        std::unique_ptr<CdLibrary> library = MakeImageCdLibrary({{0, 0, 0, "DISC", path}});
        const CdHandle handle = library->GetCDHandle(CdHandleRequest{});
        ASSERT_NE(handle, 0u) << path;
        FrameReadBuffer buffer = NewFrameBuffer(1);
        buffer.frameCount = 1;
        EXPECT_EQ(library->ReadCDAudioLBA(handle, buffer), kCdReadFailed) << path;
    }
}

}  // namespace
