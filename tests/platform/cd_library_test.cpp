/*
 * Runs two CD libraries without hardware: one finds its drives in a made-up sysfs tree, the other
 * serves disc image files. A fixture test first writes device folders under a temporary folder,
 * then builds the library, which gets its drives from a factory. Those drives share one record
 * with the test: opens and SCSI commands are logged there, and the test sets failures there. A
 * read takes a handle, requested by adapter, target and lun, and a buffer that states the first
 * frame and the frame count.
 */
#include "platform/cd_library.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// A drive that answers every SCSI command with bytes b, b + 1, ... and records what it was sent.
struct RecordedDrives {
    std::vector<std::string> opens;
    std::vector<std::vector<uint8_t>> commands;
    std::string refusedNode;  // this node does not open
    bool failsCommands = false;
    // Subtracted from an unsigned length, so it must not exceed the length asked for, or the count
    // wraps round and the fill loop runs past the buffer.
    uint32_t shortBy = 0;  // so many bytes fewer arrive
};

class RecordingDevice : public CdDevice {
public:
    // Keeps a reference, so the record must outlive the device; what the test changes in it later
    // takes effect on drives already open.
    explicit RecordingDevice(RecordedDrives& drives) : drives(drives) {}
    bool Open(const std::string& path) override {
        drives.opens.push_back(path);
        isOpen = path != drives.refusedNode;
        return isOpen;
    }
    void Close() override { isOpen = false; }
    bool IsOpen() const override { return isOpen; }
    // Because this plain read fails, a completed ReadCDAudioLBA on this device must have come
    // through ScsiCommand.
    bool Read(uint64_t, uint8_t*, size_t) override { return false; }
    bool ReadTocHeader(uint8_t&, uint8_t&) override { return false; }
    bool ReadTocEntry(uint8_t, CdDeviceTocEntry&) override { return false; }
    bool PlayAudio(CdMsf, CdMsf) override { return false; }
    bool StopAudio() override { return false; }
    bool IsDiscReady() override { return true; }
    bool IsAudioPlaying() override { return false; }
    bool ScsiCommand(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length, uint32_t,
                     uint32_t& transferred) override {
        drives.commands.emplace_back(cdb, cdb + cdbLength);
        transferred = length - drives.shortBy;
        for (uint32_t i = 0; i < transferred; ++i) data[i] = uint8_t(i);
        return !drives.failsCommands;
    }
    bool ScsiAddress(uint8_t&, uint8_t&, uint8_t&) override { return false; }

private:
    RecordedDrives& drives;
    bool isOpen = false;
};

class CdLibraryTest : public ::testing::Test {
protected:
    // A SCSI device in the sysfs tree: its address folder with type, vendor, model, revision
    // and, when given, its block device.
    void AddScsiDevice(const std::string& address, const char* type, const char* vendor, const char* model,
                       const char* revision, const char* block) {
        const std::string folder = sysfs + "/bus/scsi/devices/" + address;
        std::filesystem::create_directories(folder);
        WriteFile(folder + "/type", std::string(type) + "\n");
        WriteFile(folder + "/vendor", vendor);
        WriteFile(folder + "/model", model);
        WriteFile(folder + "/rev", revision);
        if (block) std::filesystem::create_directories(folder + "/block/" + block);
    }

    std::unique_ptr<CdLibrary> Library() {
        // The lambda captures the fixture and each device gets its record, so a library must not
        // outlive the test that made it.
        return MakeLinuxCdLibrary(sysfs, "/devices", [this] { return std::make_unique<RecordingDevice>(drives); });
    }

    TempFolder temp;
    // Initialised from temp, so it has to stay declared after it.
    std::string sysfs = temp / "sys";
    RecordedDrives drives;
};

TEST_F(CdLibraryTest, ListsTheCdRomDevicesInAddressOrder) {
    // Added with adapter 1 first, so the expected order comes from the addresses and not from
    // creation. The padding spaces in vendor and model are dropped and the parts joined by single
    // spaces.
    AddScsiDevice("1:0:0:0", "5", "HL-DT-ST", "DVDRAM GH24NSB0 ", "LN01", "sr1");
    AddScsiDevice("0:0:1:0", "5", "VENDOR  ", "CD-ROM DRIVE    ", "1.00", "sr0");
    AddScsiDevice("0:0:0:0", "0", "ATA     ", "DISK            ", "0001", "sda");  // a disk
    AddScsiDevice("2:0:0:0", "5", "GONE    ", "NO BLOCK DEVICE ", "0000", nullptr);
    AddScsiDevice("host3", "5", "NOT", "AN ADDRESS", "0", "sr7");
    std::unique_ptr<CdLibrary> library = Library();

    CdDeviceList list;
    list.capacity = kCdListEntries;
    library->GetCDList(list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[0].description, "VENDOR CD-ROM DRIVE 1.00");
    EXPECT_EQ((std::vector<int>{list.entries[0].adapter, list.entries[0].target, list.entries[0].lun}),
              (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(list.entries[1].description, "HL-DT-ST DVDRAM GH24NSB0 LN01");
    EXPECT_EQ(list.entries[1].adapter, 1);

    // Two drives qualify, but the count stops at the capacity the caller set.
    CdDeviceList small;
    small.capacity = 1;
    library->GetCDList(small);
    EXPECT_EQ(small.count, 1);

    EXPECT_EQ(MakeLinuxCdLibrary(temp / "none")->GetCDHandle(CdHandleRequest{}), 0u);
}

TEST_F(CdLibraryTest, ReadsRawFramesWithReadCd) {
    AddScsiDevice("0:0:1:0", "5", "VENDOR", "CD", "1", "sr0");
    AddScsiDevice("1:0:0:0", "5", "OTHER", "CD", "1", "sr1");
    std::unique_ptr<CdLibrary> library = Library();
    CdHandleRequest request;
    // Target and lun keep their defaults, which match 1:0:0:0, so sr1 is opened and sr0 is left
    // alone.
    request.adapter = 1;
    CdHandle handle = library->GetCDHandle(request);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(drives.opens, (std::vector<std::string>{"/devices/sr1"}));

    FrameReadBuffer buffer = NewFrameBuffer(20);
    EXPECT_EQ(buffer.capacity, 20u * 2352);
    // Three different bytes show the byte order: the frame number goes into command bytes 2 to 5
    // high byte first, as 00 01 02 03, and the count 20 ends up in byte 8.
    buffer.firstFrame = 0x010203;
    buffer.frameCount = 20;
    EXPECT_EQ(library->ReadCDAudioLBA(handle, buffer), kCdReadCompleted);
    ASSERT_EQ(drives.commands.size(), 1u);
    EXPECT_EQ(drives.commands[0],
              (std::vector<uint8_t>{0xBE, 0, 0x00, 0x01, 0x02, 0x03, 0, 0, 20, 0xF8, 0, 0}));
    EXPECT_EQ(buffer.data[2351], uint8_t(2351));

    struct Case {
        const char* what;
        uint32_t frames;
        bool failsCommands;
        uint32_t shortBy;
    };
    // A buffer of 20 frames holds 47040 bytes: 21 frames would need 49392, and a transfer 16 bytes
    // short delivers 47024. Neither counts as a partial success.
    const Case failures[] = {
        {"the command fails", 20, true, 0},
        {"fewer bytes arrive", 20, false, 16},
        {"more frames than room", 21, false, 0},
        {"no frames", 0, false, 0},
    };
    for (const Case& c : failures) {
        drives.failsCommands = c.failsCommands;
        drives.shortBy = c.shortBy;
        buffer.frameCount = c.frames;
        EXPECT_EQ(library->ReadCDAudioLBA(handle, buffer), kCdReadFailed) << c.what;
    }
    library->CloseCDHandle(handle);
    // The failure settings are cleared and one frame fits, so the closed handle is the only reason
    // left for the read to fail.
    drives.failsCommands = false;
    drives.shortBy = 0;
    buffer.frameCount = 1;
    EXPECT_EQ(library->ReadCDAudioLBA(handle, buffer), kCdReadFailed);  // closed

    request.adapter = 7;  // no such device
    EXPECT_EQ(library->GetCDHandle(request), 0u);
    drives.refusedNode = "/devices/sr0";
    request.adapter = 0;
    request.target = 1;
    EXPECT_EQ(library->GetCDHandle(request), 0u);  // it does not open
}

TEST(ImageCdLibrary, DevicesAreDiscImages) {
    TempFolder temp;
    std::string image(3 * 2352, '\0');
    // Frame 0 is filled with 1, frame 1 with 2 and frame 2 with 3, so a byte read back tells its
    // frame.
    for (size_t i = 0; i < image.size(); ++i) image[i] = char(i / 2352 + 1);
    WriteFile(temp / "disc.bin", image);
    std::unique_ptr<CdLibrary> library =
        MakeImageCdLibrary({{0, 2, 0, "FIRST", temp / "disc.bin"}, {1, 0, 3, "EMPTY", temp / "none.bin"}});
    CdDeviceList list;
    list.capacity = kCdListEntries;
    library->GetCDList(list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.entries[1].description, "EMPTY");
    EXPECT_EQ(list.entries[1].lun, 3);

    CdHandleRequest request;
    request.target = 2;
    CdHandle disc = library->GetCDHandle(request);
    FrameReadBuffer buffer = NewFrameBuffer(2);
    buffer.firstFrame = 1;
    buffer.frameCount = 2;
    EXPECT_EQ(library->ReadCDAudioLBA(disc, buffer), kCdReadCompleted);
    EXPECT_EQ(buffer.data[0], 2);
    EXPECT_EQ(buffer.data[2352], 3);
    // Frames 2 and 3 are asked for and the image ends after frame 2; the read fails as a whole
    // although its first frame exists.
    buffer.firstFrame = 2;  // past the end of the disc
    EXPECT_EQ(library->ReadCDAudioLBA(disc, buffer), kCdReadFailed);

    request = CdHandleRequest{};
    request.adapter = 1;
    request.lun = 3;
    CdHandle empty = library->GetCDHandle(request);
    ASSERT_NE(empty, 0u);  // a drive without a disc opens but cannot be read
    buffer.firstFrame = 0;
    EXPECT_EQ(library->ReadCDAudioLBA(empty, buffer), kCdReadFailed);
}

}  // namespace
