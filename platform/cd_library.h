#pragma once

#include "platform/cd_device.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The loader's CD library: lists the machine's CD-ROM devices by SCSI address (host adapter,
// target, LUN) in its own order, opens one by its address and reads raw 2,352-byte frames from
// the disc in it. The loader pairs the n-th drive letter with the n-th device of the list.

inline constexpr size_t kCdListEntries = 8;
inline constexpr size_t kCdDescriptionLength = 64;
inline constexpr uint32_t kCdFrameBytes = 2352;

// One device of the list; the description names it as the library words it, at most
// kCdDescriptionLength characters.
struct CdDeviceRecord {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    std::string description;
};

// The list GetCDList fills: the caller sets the capacity (at most kCdListEntries), the library
// the count and the first count entries.
struct CdDeviceList {
    uint8_t capacity = 0;
    uint8_t count = 0;
    std::array<CdDeviceRecord, kCdListEntries> entries;
};

// What GetCDHandle opens: a device by its address. The read type 0 lets the library choose its
// read command; the options are 0.
struct CdHandleRequest {
    uint8_t size = 12;
    uint8_t version = 1;
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    uint8_t readType = 0;
    uint32_t readOption = 0;
    uint8_t readOption2 = 0;
    uint8_t readOption3 = 0;
};

// Frames to read and the room for them: `capacity` bytes of `data`; the three result fields
// are the library's and 0 on entry.
struct FrameReadBuffer {
    uint32_t firstFrame = 0;  // LBA
    uint32_t frameCount = 0;
    uint32_t capacity = 0;
    uint32_t results[3] = {};
    std::vector<uint8_t> data;
};

// A buffer with room for n frames, every head field 0 but the capacity.
inline FrameReadBuffer NewFrameBuffer(uint32_t frames) {
    FrameReadBuffer buffer;
    buffer.capacity = frames * kCdFrameBytes;
    buffer.data.assign(buffer.capacity, 0);
    return buffer;
}

// Read statuses: any status but kCdReadFailed means the frames arrived.
inline constexpr uint32_t kCdReadCompleted = 1;
inline constexpr uint32_t kCdReadFailed = 4;

// An open device; 0 is none.
using CdHandle = uintptr_t;

class CdLibrary {
public:
    virtual ~CdLibrary() = default;

    // Fills the list's count and entries, at most its capacity.
    virtual void GetCDList(CdDeviceList& list) = 0;
    // Opens the device at the request's address; 0 when there is none or it does not open.
    virtual CdHandle GetCDHandle(const CdHandleRequest& request) = 0;
    // Reads the buffer's frames into its data; kCdReadFailed when they did not all arrive (a
    // bad handle or buffer, no disc, a read error).
    virtual uint32_t ReadCDAudioLBA(CdHandle handle, FrameReadBuffer& buffer) = 0;
    virtual void CloseCDHandle(CdHandle handle) = 0;
};

// The machine's devices: the SCSI devices of type CD-ROM under sysfsRoot's bus/scsi/devices
// (named host:channel:target:LUN, described by their vendor, model and revision), in address
// order, each read through its block device in devFolder with SG_IO READ CD commands.
std::unique_ptr<CdLibrary> MakeLinuxCdLibrary(
    const std::string& sysfsRoot = "/sys", const std::string& devFolder = "/dev",
    std::function<std::unique_ptr<CdDevice>()> makeDevice = MakeLinuxCdDevice);

// A library whose devices are disc images of raw 2,352-byte frames, for tests: a device
// whose image is missing opens but cannot be read, as a drive without a disc.
struct ImageCdDevice {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    std::string description;
    std::string imagePath;
};
std::unique_ptr<CdLibrary> MakeImageCdLibrary(std::vector<ImageCdDevice> devices);
