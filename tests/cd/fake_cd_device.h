#pragma once

#include "platform/cd_device.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The machine's drives as a test sets them up: device nodes with a SCSI address, INQUIRY
// data and a disc, and the requests the back ends sent. Devices made by Maker() share it.
struct FakeCdDrives {
    struct Drive {
        uint8_t adapter = 0, target = 0, lun = 0;
        uint8_t deviceType = 5;
        std::string vendor = "VENDOR", product = "PRODUCT", revision = "1.00";
    };
    struct Play {
        std::string path;
        CdMsf start, end;
    };

    std::map<std::string, Drive> drives;  // by device path
    // The disc, the same in every drive: its TOC entries (the lead-out with track 0xAA), and
    // its sectors, raw byte i of sector n being SectorByte(n, i).
    std::vector<CdDeviceTocEntry> toc;
    std::atomic<bool> isDiscReady{true};
    std::atomic<bool> isAudioPlaying{false};
    std::atomic<int> failingTocHeaders{0};  // so many header requests fail first
    std::atomic<bool> failsScsi{false};
    std::atomic<bool> failsReads{false};
    std::atomic<bool> failsStops{false};

    std::mutex lock;
    std::vector<std::string> opens;
    std::vector<Play> plays;
    int stops = 0;
    std::vector<std::vector<uint8_t>> commands;  // every SCSI command block sent
    std::vector<std::pair<uint64_t, size_t>> reads;

    static uint8_t SectorByte(uint64_t sector, uint64_t index) { return uint8_t(sector + index); }

    std::function<std::unique_ptr<CdDevice>()> Maker();
};

class FakeCdDevice : public CdDevice {
public:
    explicit FakeCdDevice(FakeCdDrives& drives) : world(drives) {}

    bool Open(const std::string& devicePath) override {
        std::lock_guard guard(world.lock);
        world.opens.push_back(devicePath);
        if (!world.drives.count(devicePath)) return false;
        path = devicePath;
        return true;
    }
    void Close() override { path.clear(); }
    bool IsOpen() const override { return !path.empty(); }

    // Plain reads give the user data of Mode 1 sectors, raw bytes 16-2,063 of each.
    bool Read(uint64_t offset, uint8_t* data, size_t bytes) override {
        std::lock_guard guard(world.lock);
        world.reads.emplace_back(offset, bytes);
        if (world.failsReads) return false;
        for (size_t i = 0; i < bytes; ++i)
            data[i] = FakeCdDrives::SectorByte((offset + i) / 2048, 16 + (offset + i) % 2048);
        return true;
    }
    bool ReadTocHeader(uint8_t& first, uint8_t& last) override {
        if (world.failingTocHeaders > 0) {
            --world.failingTocHeaders;
            return false;
        }
        first = 1;
        last = uint8_t(world.toc.size() - 1);
        return true;
    }
    bool ReadTocEntry(uint8_t track, CdDeviceTocEntry& entry) override {
        for (const CdDeviceTocEntry& e : world.toc)
            if (e.track == track) {
                entry = e;
                return true;
            }
        return false;
    }
    bool PlayAudio(CdMsf start, CdMsf end) override {
        std::lock_guard guard(world.lock);
        world.plays.push_back({path, start, end});
        return true;
    }
    bool StopAudio() override {
        std::lock_guard guard(world.lock);
        ++world.stops;
        return !world.failsStops;
    }
    bool IsDiscReady() override { return IsOpen() && world.isDiscReady; }
    bool IsAudioPlaying() override { return world.isAudioPlaying; }

    bool ScsiCommand(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length, uint32_t,
                     uint32_t& transferred) override;
    bool ScsiAddress(uint8_t& adapter, uint8_t& target, uint8_t& lun) override {
        std::lock_guard guard(world.lock);
        const FakeCdDrives::Drive& drive = world.drives.at(path);
        adapter = drive.adapter;
        target = drive.target;
        lun = drive.lun;
        return true;
    }

private:
    FakeCdDrives& world;
    std::string path;
};

inline std::function<std::unique_ptr<CdDevice>()> FakeCdDrives::Maker() {
    return [this] { return std::make_unique<FakeCdDevice>(*this); };
}

// INQUIRY, READ CD (0xF8 raw, 0x78 and 0x58 without sync or header, 0x10 user data) and READ TOC in LBA form.
inline bool FakeCdDevice::ScsiCommand(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length,
                                      uint32_t, uint32_t& transferred) {
    std::lock_guard guard(world.lock);
    world.commands.emplace_back(cdb, cdb + cdbLength);
    transferred = 0;
    if (world.failsScsi) return false;
    std::vector<uint8_t> answer;
    const FakeCdDrives::Drive& drive = world.drives.at(path);
    switch (cdb[0]) {
    case 0x12: {
        answer.assign(96, 0);
        answer[0] = drive.deviceType;
        std::memcpy(answer.data() + 8, drive.vendor.data(), std::min<size_t>(8, drive.vendor.size()));
        std::memcpy(answer.data() + 16, drive.product.data(), std::min<size_t>(16, drive.product.size()));
        std::memcpy(answer.data() + 32, drive.revision.data(), std::min<size_t>(4, drive.revision.size()));
        break;
    }
    case 0xBE: {
        const uint32_t lba = uint32_t(cdb[3]) << 16 | uint32_t(cdb[4]) << 8 | cdb[5];
        // The fields asked for, as the raw sector's bytes from `first` on.
        uint32_t first = 16, count = 2048;
        if (cdb[9] == 0xF8) first = 0, count = 2352;
        else if (cdb[9] == 0x78) first = 12, count = 2340;
        else if (cdb[9] == 0x58) first = 16, count = 2336;
        for (uint32_t i = 0; i < count; ++i) answer.push_back(FakeCdDrives::SectorByte(lba, first + i));
        break;
    }
    case 0x43: {
        answer = {0, 0, 1, uint8_t(world.toc.size() - 1)};
        for (const CdDeviceTocEntry& entry : world.toc) {
            const uint32_t lba = (uint32_t(entry.address.minute) * 60 + entry.address.second) * 75 +
                                 entry.address.frame - 150;
            answer.insert(answer.end(), {0, uint8_t(entry.adr << 4 | entry.control), entry.track, 0,
                                         uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba)});
        }
        const size_t dataLength = answer.size() - 2;
        answer[0] = uint8_t(dataLength >> 8);
        answer[1] = uint8_t(dataLength);
        break;
    }
    default: return false;
    }
    transferred = uint32_t(std::min<size_t>(answer.size(), length));
    std::memcpy(data, answer.data(), transferred);
    return true;
}
