#pragma once

#include "cd/cd_block.h"
#include "cd/cd_rom.h"
#include "cd/raw_sector.h"
#include "tests/process_status.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A drive held in memory: a TOC, and sectors made by a function of their LBA (Mode 1 raw
// sectors whose user data starts with the LBA, by default). Reads of LBAs in `failingLbas`
// fail.
class MemoryDrive : public CdDrive {
public:
    using SectorMaker = std::function<void(int32_t lba, uint8_t* raw)>;

    MemoryDrive() {
        toc = {CdTocEntry::Of(kCtrlAdrData, 150)};
        leadOut = CdTocEntry::Of(kCtrlAdrAudio, 150 + 1000);
        makeSector = [](int32_t lba, uint8_t* raw) {
            std::array<uint8_t, 2048> data{};
            for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(lba * 7 + i);
            std::memcpy(data.data(), &lba, sizeof lba);
            raw_sector::WriteMode1Sector(raw, uint32_t(lba), data.data());
        };
    }

    bool Open(char) override { return true; }
    void Close() override {}
    int ReadSectors(CdReadRequest& request, int raw) override {
        reads.fetch_add(1);
        {
            std::lock_guard lock(failLock);
            if (failingLbas.count(request.Lba)) return -1;
        }
        uint8_t sector[kRawSectorSize];
        makeSector(request.Lba, sector);
        if (raw) std::memcpy(request.Data, sector, kRawSectorSize);
        else std::memcpy(request.Data, sector + 16, kCookedSectorSize);
        return 0;
    }
    void SetSectorMode(int) override {}
    void ReadToc(CdToc& tracks, uint8_t out[4]) override {
        tocReads.fetch_add(1);
        tracks = toc;
        out[0] = leadOut.ctrlAdr;
        std::memcpy(out + 1, leadOut.fad, 3);
    }
    void PlayTracks(int first, int end) override {
        plays.fetch_add(1);
        std::lock_guard lock(failLock);
        trackPlays.emplace_back(first, end);
    }
    void PlayRange(uint32_t startFad, uint32_t endFad) override {
        plays.fetch_add(1);
        std::lock_guard lock(failLock);
        rangePlays.emplace_back(startFad, endFad);
    }
    void StopAudio() override { stops.fetch_add(1); }
    bool IsMediaPresent() override {
        polls.fetch_add(1);
        return isPresent.load();
    }
    bool IsAudioPlaying() override { return false; }

    void FailAt(int32_t lba) {
        std::lock_guard lock(failLock);
        failingLbas.insert(lba);
    }
    std::vector<std::pair<int, int>> TrackPlays() {
        std::lock_guard lock(failLock);
        return trackPlays;
    }
    std::vector<std::pair<uint32_t, uint32_t>> RangePlays() {
        std::lock_guard lock(failLock);
        return rangePlays;
    }

    CdToc toc;
    CdTocEntry leadOut;
    SectorMaker makeSector;
    std::atomic<bool> isPresent{true};
    std::atomic<int> reads{0};
    std::atomic<int> stops{0};
    std::atomic<int> tocReads{0};
    std::atomic<int> polls{0};
    std::atomic<int> plays{0};
    // Everything asked of the drive but stopping audio: sector reads, TOC reads, media polls
    // and audio starts.
    int Requests() const { return reads + tocReads + polls + plays; }

private:
    std::mutex failLock;
    std::set<int32_t> failingLbas;
    std::vector<std::pair<int, int>> trackPlays;  // (first, end) of each PlayTracks
    std::vector<std::pair<uint32_t, uint32_t>> rangePlays;  // (start, end) of each PlayRange
};

// A disc of a data track at FAD 150 and two audio tracks at 1,000 and 2,000; the lead-out at
// 3,000.
inline std::unique_ptr<MemoryDrive> DataAndAudioDisc() {
    auto drive = std::make_unique<MemoryDrive>();
    drive->toc = {CdTocEntry::Of(kCtrlAdrData, 150), CdTocEntry::Of(kCtrlAdrAudio, 1000),
                  CdTocEntry::Of(kCtrlAdrAudio, 2000)};
    drive->leadOut = CdTocEntry::Of(kCtrlAdrAudio, 3000);
    return drive;
}

// Records what the CD block hands the machine.
class RecordingHost : public CdHost {
public:
    explicit RecordingHost(AudioDevice* soundDevice = nullptr) : device(soundDevice) {}
    void SetInterruptStatusBits(uint32_t bits) override { statusBits.fetch_or(bits); }
    void OnBootHeader(const uint8_t* sector) override {
        std::lock_guard lock(headerLock);
        bootHeaders.emplace_back(sector, sector + 2048);
    }
    AudioDevice* SoundDevice() override { return device; }
    size_t BootHeaderCount() {
        std::lock_guard lock(headerLock);
        return bootHeaders.size();
    }

    std::atomic<uint32_t> statusBits{0};
    AudioDevice* device = nullptr;
    std::mutex headerLock;
    std::vector<std::vector<uint8_t>> bootHeaders;
};

struct Reply {
    uint16_t cr1, cr2, cr3, cr4;
    bool operator==(const Reply&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Reply& reply) {
    char text[32];
    std::snprintf(text, sizeof text, "%04X %04X %04X %04X", reply.cr1, reply.cr2, reply.cr3, reply.cr4);
    return out << text;
}

// Drives a CD block through its registers as a program does.
struct CdRig {
    explicit CdRig(std::unique_ptr<MemoryDrive> memoryDrive, bool startThread = false)
        : drive(memoryDrive.get()), block(&host, std::move(memoryDrive), startThread) {}
    explicit CdRig(bool startThread = false) : CdRig(std::make_unique<MemoryDrive>(), startThread) {}
    // Any drive, opened with the letter, with its reader thread.
    CdRig(std::unique_ptr<CdDrive> anyDrive, char driveLetter)
        : drive(nullptr), block(&host, std::move(anyDrive), true, driveLetter) {}
    // The image drive on disc files, with its reader thread, as power-on builds it; CD audio
    // plays on the device when one is given.
    explicit CdRig(const CdDiscFiles& files, AudioDevice* soundDevice = nullptr)
        : host(soundDevice), drive(nullptr), block(&host, 'D', 1, files) {}

    Reply Command(uint16_t cr1, uint16_t cr2 = 0, uint16_t cr3 = 0, uint16_t cr4 = 0) {
        block.WriteRegister(kCdCr1, cr1, 1);
        block.WriteRegister(kCdCr2, cr2, 1);
        block.WriteRegister(kCdCr3, cr3, 1);
        block.WriteRegister(kCdCr4, cr4, 1);
        return Registers();
    }
    // Reading CR4 ends the command entry, as a program does when it takes the reply.
    Reply Registers() {
        return {uint16_t(block.ReadRegister(kCdCr1, 1)), uint16_t(block.ReadRegister(kCdCr2, 1)),
                uint16_t(block.ReadRegister(kCdCr3, 1)), uint16_t(block.ReadRegister(kCdCr4, 1))};
    }
    uint16_t Hirq() { return uint16_t(block.ReadRegister(kCdHirq, 1)); }
    void ClearHirq() { block.WriteRegister(kCdHirq, 0, 1); }

    // Accepts the disc of the drive now, as GetHardwareInfo does.
    void InsertDisc() { Command(0x0100); }

    // The next `count` words of the information port.
    std::vector<uint32_t> InformationWords(int count) {
        std::vector<uint32_t> words;
        for (int i = 0; i < count; ++i) words.push_back(block.ReadRegister(kCdInformationPort, 1));
        return words;
    }
    // The file service: the files of the current directory, the name of a file number ("" for
    // none) and the number of a name (0 for none).
    uint32_t FileCount() { return Command(0x7200).cr2; }
    std::string FileName(uint32_t number) {
        CdDirectoryRecord record;
        return block.Locked([&] { return block.Rom().GetDirectoryRecord(number, record); }) ? record.Name : "";
    }
    uint32_t NumberOf(const std::string& name) {
        const uint32_t count = FileCount();
        for (uint32_t n = 2; n < 2 + count; ++n) {
            if (FileName(n) == name) return n;
        }
        return 0;
    }

    // Waits until `condition` holds; false only when the wait hangs.
    bool WaitFor(const std::function<bool()>& condition) { return WaitUntil(condition); }
    uint32_t SectorsIn(uint32_t partition) {
        return block.Locked([&] { return uint32_t(block.partitions[partition].size()); });
    }
    // Byte `index` of a partition, counted over its sectors of 2,048 bytes, and a sector's FAD.
    uint8_t ByteOf(uint32_t partition, size_t index) {
        return block.Locked([&] { return (*block.partitions[partition][index / 2048].Bytes)[index % 2048]; });
    }
    uint32_t FadOf(uint32_t partition, size_t sector) {
        return block.Locked([&] { return block.partitions[partition][sector].Fad; });
    }
    // A look at one of the block's fields, taken under its lock.
    template <typename T>
    T Get(T CdBlock::*field) {
        return block.Locked([&] { return block.*field; });
    }
    // The data port's bytes of a get command, big-endian words taken apart.
    std::vector<uint8_t> ReadFifo(size_t bytes) {
        std::vector<uint8_t> data;
        while (data.size() < bytes) {
            const uint32_t word = block.ReadRegister(kCdDataPort, 2);
            for (int shift = 24; shift >= 0; shift -= 8) data.push_back(uint8_t(word >> shift));
        }
        data.resize(bytes);
        return data;
    }

    RecordingHost host;
    MemoryDrive* drive;  // null for any other drive
    CdBlock block;
};
