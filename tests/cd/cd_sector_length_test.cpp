// The sector lengths of SetSectorLength on every drive: a play puts the same bytes of the
// same disc in the partition, whether an image or a physical drive reads it.
#include "cd/cd_drive_physical.h"
#include "cd_rig.h"
#include "fake_cd_device.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t kSectors = 8;

// One disc of kSectors data sectors, raw byte i of sector n being FakeCdDrives::SectorByte(n,
// i): as an image with its TOC file, and in the fake drive /dev/sr0 (letter D).
struct SectorLengths : ::testing::Test {
    void SetUp() override {
        std::string image;
        for (int32_t lba = 0; lba < kSectors; ++lba)
            for (int32_t i = 0; i < kRawSectorSize; ++i) image += char(FakeCdDrives::SectorByte(lba, i));
        WriteFile(folder / "disc.bin", image);
        const uint8_t toc[] = {0x01, 0x41, 0, 0, 150, 0xAA, 0x41, 0, 0, 150 + kSectors};
        WriteFile(folder / "disc.toc", std::string(toc, toc + sizeof toc));
        WriteFile(dev / "sr0", "");
        fake.drives[dev / "sr0"] = {};
        fake.toc = {{1, 1, 4, {0, 2, 0}}, {0xAA, 1, 4, {0, 2, uint8_t(kSectors)}}};
    }
    // The sector at `lba` as a play of one sector delivers it at the length of `mode`.
    static std::vector<uint8_t> Delivered(CdRig& rig, uint8_t mode, int32_t lba) {
        EXPECT_TRUE(rig.block.IsReady());
        rig.block.SetReadWait(0, true);
        rig.InsertDisc();
        rig.Command(0x0400);  // InitSystem: sectors to filter 0, partition 0
        rig.Command(uint16_t(0x6000 | mode));
        rig.Command(0x1080, uint16_t(150 + lba), 0, 1);
        EXPECT_TRUE(rig.WaitFor([&] { return (rig.Get(&CdBlock::status) & 0x0F) == kCdStatusPaused; }));
        return rig.block.Locked([&] {
            return rig.block.partitions[0].size() == 1 ? *rig.block.partitions[0][0].Bytes : std::vector<uint8_t>{};
        });
    }
    TempFolder folder, dev;
    FakeCdDrives fake;
};

TEST_F(SectorLengths, EveryDrivePutsTheSameBytesOfTheRawSector) {
    struct Length {
        uint8_t mode;
        int32_t bytes;
        int32_t firstRawByte;  // where in the raw sector the delivered sector starts
    };
    const Length lengths[] = {{0, 2048, 16}, {1, 2336, 16}, {2, 2340, 12}, {3, 2352, 0}};
    struct Drive {
        const char* name;
        std::function<std::unique_ptr<CdRig>()> make;
    };
    const Drive drives[] = {
        {"image", [&] { return std::make_unique<CdRig>(CdDiscFiles{folder / "disc.toc", folder / "disc.bin"}); }},
        {"control requests",
         [&] { return std::make_unique<CdRig>(std::make_unique<CdDriveIoctl>(fake.Maker(), dev.path), 'D'); }},
        {"SCSI", [&] { return std::make_unique<CdRig>(std::make_unique<CdDriveScsi>(fake.Maker(), dev.path), 'D'); }},
    };
    // The boot header the host gets is the user data of the sector at FAD 150 all the same.
    std::vector<uint8_t> header;
    for (int32_t i = 0; i < kCookedSectorSize; ++i) header.push_back(FakeCdDrives::SectorByte(0, 16 + i));
    const int32_t lba = 3;
    for (const Length& length : lengths) {
        std::vector<uint8_t> expected;
        for (int32_t i = 0; i < length.bytes; ++i)
            expected.push_back(FakeCdDrives::SectorByte(lba, length.firstRawByte + i));
        for (const Drive& drive : drives) {
            const std::unique_ptr<CdRig> rig = drive.make();
            EXPECT_EQ(Delivered(*rig, length.mode, lba), expected) << drive.name << ", " << length.bytes << " bytes";
            Delivered(*rig, length.mode, 0);
            std::lock_guard lock(rig->host.headerLock);
            ASSERT_EQ(rig->host.bootHeaders.size(), 1u) << drive.name << ", " << length.bytes << " bytes";
            EXPECT_EQ(rig->host.bootHeaders[0], header) << drive.name << ", " << length.bytes << " bytes";
        }
    }
}

}  // namespace
