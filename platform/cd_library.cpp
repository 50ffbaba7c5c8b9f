/*
 * Lists CD drives and reads raw frames from them, either from SCSI drives found in sysfs or from
 * disc image files named by the caller. In both cases a request's adapter, target and LUN select a
 * device and yield a handle, which reads then use until it is closed; 0 means that no handle was
 * given. The handle tables take no lock, so calls on one library must not overlap.
 */
#include "platform/cd_library.h"

#include "platform/files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// The SCSI peripheral type of CD-ROM and DVD drives.
constexpr int kScsiTypeCdRom = 5;
constexpr uint32_t kReadTimeoutMilliseconds = 20000;

// Whether the buffer has room for the frames it asks for.
bool IsUsable(const FrameReadBuffer& buffer) {
    // Widened to 64 bits so that a huge frame count cannot wrap to a small size and pass. Both the
    // stated capacity and the real size of the storage must hold the frames, because the reads
    // write straight into data.
    const uint64_t bytes = uint64_t(buffer.frameCount) * kCdFrameBytes;
    return buffer.frameCount > 0 && bytes <= buffer.capacity && bytes <= buffer.data.size();
}

// Handles for the open devices of a library, from 1 on.
template <class Device>
class OpenDevices {
public:
    // Numbers are not handed out again after a removal: with 1 and 2 given out and 1 removed, the
    // next device gets 3, so a stale 1 finds nothing.
    CdHandle Add(Device device) {
        devices.emplace(next, std::move(device));
        return next++;
    }
    // The pointer leads into the map and holds until that handle is removed; adding other devices
    // does not move it.
    Device* Find(CdHandle handle) {
        auto it = devices.find(handle);
        return it == devices.end() ? nullptr : &it->second;
    }
    void Remove(CdHandle handle) { devices.erase(handle); }

private:
    std::map<CdHandle, Device> devices;
    CdHandle next = 1;
};

void FillList(CdDeviceList& list, const std::vector<CdDeviceRecord>& found) {
    // Devices beyond the room are dropped silently: with a capacity of 2 and three found, at most
    // the first two are listed. Entries past count keep their old contents.
    const size_t room = std::min<size_t>(list.capacity, kCdListEntries);
    list.count = uint8_t(std::min(room, found.size()));
    for (size_t i = 0; i < list.count; ++i) list.entries[i] = found[i];
}

// ---- the machine's devices ----

std::string ReadTrimmed(const fs::path& path) {
    // A file that cannot be opened reads as empty, so callers see a missing attribute and a blank
    // one alike.
    std::ifstream in(path);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    // In " ab\n" the first kept character is at 1 and the last at 2, which makes a length of 2.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "host:channel:target:lun", each a decimal number.
bool ParseAddress(const std::string& name, unsigned (&parts)[4]) {
    // "2:0:1:0" gives 2, 0, 1, 0. Names such as "host2" fail at the first number, and the final
    // read into rest turns away trailing text, as in "2:0:1:0x".
    std::istringstream in(name);
    char colon[3] = {};
    if (!(in >> parts[0] >> colon[0] >> parts[1] >> colon[1] >> parts[2] >> colon[2] >> parts[3])) return false;
    std::string rest;
    return !(in >> rest) && colon[0] == ':' && colon[1] == ':' && colon[2] == ':';
}

struct SysfsDevice {
    unsigned address[4];  // host, channel, target, LUN
    CdDeviceRecord record;
    std::string node;
};

// Scans sysfs afresh at each call, so drives plugged in or removed show up. The error_code forms
// keep a missing folder from throwing; it gives an empty list.
std::vector<SysfsDevice> FindSysfsDevices(const std::string& sysfsRoot, const std::string& devFolder) {
    std::vector<SysfsDevice> devices;
    std::error_code error;
    for (fs::directory_iterator it(fs::path(sysfsRoot) / "bus/scsi/devices", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        SysfsDevice device;
        if (!ParseAddress(it->path().filename().string(), device.address)) continue;
        if (ReadTrimmed(it->path() / "type") != std::to_string(kScsiTypeCdRom)) continue;
        std::error_code ignored;
        // Takes the node name from the entry in the block folder: "sr0" under a devFolder of
        // "/dev" becomes "/dev/sr0". A device without such an entry has nothing to open and is
        // skipped.
        for (fs::directory_iterator block(it->path() / "block", ignored); !ignored && block != fs::directory_iterator();
             block.increment(ignored))
            device.node = (fs::path(devFolder) / block->path().filename()).string();
        if (device.node.empty()) continue;
        // The record keeps a byte for each of these, and a cut-down host 256 would pass for
        // adapter 0. The channel is not in the record, so it needs no limit.
        if (device.address[0] > 0xFF || device.address[2] > 0xFF || device.address[3] > 0xFF) continue;
        device.record.adapter = uint8_t(device.address[0]);
        device.record.target = uint8_t(device.address[2]);
        device.record.lun = uint8_t(device.address[3]);
        std::string description;
        for (const char* field : {"vendor", "model", "rev"}) {
            std::string text = ReadTrimmed(it->path() / field);
            // Empty fields are passed over so that they leave no double or leading space.
            if (text.empty()) continue;
            if (!description.empty()) description += ' ';
            description += text;
        }
        device.record.description = description.substr(0, kCdDescriptionLength);
        devices.push_back(std::move(device));
    }
    // Directory order is unspecified, so sorting keeps the list steady between calls. Comparing
    // numbers puts host 2 before host 10, and of drives that differ only in channel the lowest
    // comes first, which is the one GetCDHandle picks.
    std::sort(devices.begin(), devices.end(), [](const SysfsDevice& a, const SysfsDevice& b) {
        return std::tie(a.address[0], a.address[1], a.address[2], a.address[3]) <
               std::tie(b.address[0], b.address[1], b.address[2], b.address[3]);
    });
    return devices;
}

class LinuxCdLibrary : public CdLibrary {
public:
    LinuxCdLibrary(std::string sysfsRoot, std::string devFolder,
                   std::function<std::unique_ptr<CdDevice>()> makeDevice)
        : sysfsRoot(std::move(sysfsRoot)), devFolder(std::move(devFolder)), makeDevice(std::move(makeDevice)) {}

    void GetCDList(CdDeviceList& list) override {
        std::vector<CdDeviceRecord> records;
        for (const SysfsDevice& device : FindSysfsDevices(sysfsRoot, devFolder)) records.push_back(device.record);
        FillList(list, records);
    }

    CdHandle GetCDHandle(const CdHandleRequest& request) override {
        for (const SysfsDevice& device : FindSysfsDevices(sysfsRoot, devFolder)) {
            const CdDeviceRecord& record = device.record;
            if (record.adapter != request.adapter || record.target != request.target || record.lun != request.lun)
                continue;
            std::unique_ptr<CdDevice> opened = makeDevice();
            // The first match decides: if its node does not open, the search ends with 0.
            if (!opened || !opened->Open(device.node)) return 0;
            return open.Add(std::move(opened));
        }
        return 0;
    }

    // READ CD of the frames with every byte of each: sync, headers, user data, EDC and ECC.
    uint32_t ReadCDAudioLBA(CdHandle handle, FrameReadBuffer& buffer) override {
        std::unique_ptr<CdDevice>* device = open.Find(handle);
        if (!device || !IsUsable(buffer)) return kCdReadFailed;
        const uint32_t lba = buffer.firstFrame, count = buffer.frameCount;
        // The frame address goes high byte first into bytes 2 to 5 and the count into bytes 6 to
        // 8, so 0x00012345 is sent as 00 01 23 45.
        const uint8_t command[12] = {0xBE, 0x00, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8),
                                     uint8_t(lba), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count),
                                     0xF8, 0x00, 0x00};
        const uint32_t bytes = count * kCdFrameBytes;
        uint32_t transferred = 0;
        // Good status is not enough: a short transfer fails too, though the buffer may already
        // hold part of the data.
        if (!(*device)->ScsiCommand(command, sizeof command, buffer.data.data(), bytes, kReadTimeoutMilliseconds,
                                    transferred) ||
            transferred != bytes)
            return kCdReadFailed;
        return kCdReadCompleted;
    }

    // Erasing the entry destroys the device object it owns.
    void CloseCDHandle(CdHandle handle) override { open.Remove(handle); }

private:
    std::string sysfsRoot;
    std::string devFolder;
    std::function<std::unique_ptr<CdDevice>()> makeDevice;
    OpenDevices<std::unique_ptr<CdDevice>> open;
};

// ---- disc images as devices ----

class ImageCdLibrary : public CdLibrary {
public:
    explicit ImageCdLibrary(std::vector<ImageCdDevice> devices) : devices(std::move(devices)) {}

    void GetCDList(CdDeviceList& list) override {
        std::vector<CdDeviceRecord> records;
        for (const ImageCdDevice& device : devices)
            records.push_back({device.adapter, device.target, device.lun, device.description});
        FillList(list, records);
    }

    CdHandle GetCDHandle(const CdHandleRequest& request) override {
        for (const ImageCdDevice& device : devices)
            if (device.adapter == request.adapter && device.target == request.target && device.lun == request.lun)
                return open.Add(device.imagePath);
        return 0;
    }

    uint32_t ReadCDAudioLBA(CdHandle handle, FrameReadBuffer& buffer) override {
        const std::string* image = open.Find(handle);
        if (!image || !IsUsable(buffer)) return kCdReadFailed;
        // Only a regular file is read: a named pipe would block the open, a device is no image.
        std::string error;
        std::FILE* in = OpenRegularFileForReading(*image, error);
        if (!in) return kCdReadFailed;
        const size_t bytes = size_t(buffer.frameCount) * kCdFrameBytes;
        // Frames lie back to back from the start of the file, so frame 10 begins at 10 *
        // kCdFrameBytes. A range running past the end reads short and fails as a whole.
        const bool isRead = fseeko(in, off_t(buffer.firstFrame) * kCdFrameBytes, SEEK_SET) == 0 &&
                            std::fread(buffer.data.data(), 1, bytes, in) == bytes;
        std::fclose(in);
        return isRead ? kCdReadCompleted : kCdReadFailed;
    }

    void CloseCDHandle(CdHandle handle) override { open.Remove(handle); }

private:
    std::vector<ImageCdDevice> devices;
    OpenDevices<std::string> open;
};

}  // namespace

std::unique_ptr<CdLibrary> MakeLinuxCdLibrary(const std::string& sysfsRoot, const std::string& devFolder,
                                              std::function<std::unique_ptr<CdDevice>()> makeDevice) {
    // Nothing is scanned or opened yet; makeDevice is called once for each handle request that
    // matches a drive.
    return std::make_unique<LinuxCdLibrary>(sysfsRoot, devFolder, std::move(makeDevice));
}

std::unique_ptr<CdLibrary> MakeImageCdLibrary(std::vector<ImageCdDevice> devices) {
    return std::make_unique<ImageCdLibrary>(std::move(devices));
}
