#pragma once

#include "cd/cd_drive.h"
#include "platform/cd_device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the back ends of a physical drive share: the conversion of FADs to minutes, seconds
// and frames (each kept to its low byte, so FAD 0xFFFFFFFF becomes 69:10:45) and the device
// node of a drive letter.
CdMsf FadToMsf(uint32_t fad);
uint32_t MsfToFad(const CdMsf& msf);

// The READ CD field flags that give sectors of `size` bytes (2,336, 2,340 or 2,352; user data
// for any other size).
uint8_t ReadCdFieldsOfSize(int32_t size);
constexpr uint32_t kReadCdTimeoutMilliseconds = 4000;

// Makes the device of a physical drive; the Linux one unless a test gives its own.
using CdDeviceMaker = std::function<std::unique_ptr<CdDevice>()>;

// What both back ends of a physical drive keep: the device of the drive, made by the maker
// when opened, the sector size of the mode and the copy of the last TOC read. CD audio plays
// between two MSF addresses on the device.
class CdDeviceDrive : public CdDrive {
public:
    CdDeviceDrive(CdDeviceMaker makeDevice, std::string devFolder, int32_t sectorSize);
    ~CdDeviceDrive() override;

    void Close() override;
    void SetSectorMode(int mode) override { SetSectorSizeOfMode(mode, sectorSize); }
    // The drive's own audio state, so a play ends once the drive has played its range.
    bool IsAudioPlaying() override { return IsDeviceOpen() && device->IsAudioPlaying(); }

protected:
    bool IsDeviceOpen() const { return device && device->IsOpen(); }
    void Play(uint32_t startFad, uint32_t endFad);

    CdDeviceMaker makeDevice;
    std::string devFolder;
    std::unique_ptr<CdDevice> device;
    int32_t sectorSize;
    CdToc tocCopy;
};

// A physical drive through the drive's control requests: plain reads of 2,048-byte user data,
// READ CD for raw and longer sectors, the TOC, CD audio and the disc check. The letter names the drive as the
// optical-drive map gives it (D for the first /dev/sr device).
class CdDriveIoctl : public CdDeviceDrive {
public:
    explicit CdDriveIoctl(CdDeviceMaker makeDevice = MakeLinuxCdDevice, std::string devFolder = "/dev");

    bool Open(char driveLetter) override;
    int ReadSectors(CdReadRequest& request, int raw) override;
    void ReadToc(CdToc& toc, uint8_t leadOut[4]) override;
    void PlayTracks(int first, int end) override;
    void PlayRange(uint32_t startFad, uint32_t endFad) override;
    void StopAudio() override;
    bool IsMediaPresent() override;

private:
    char driveLetter = 0;
    bool isMediaSeen = true;
};

// One CD-ROM drive found by CdDriveScsi::EnumerateDevices: its SCSI address, its device node
// and the texts of its INQUIRY data (empty when the inquiry did not complete).
struct ScsiCdDevice {
    uint8_t adapter = 0, target = 0, lun = 0;
    std::string path;
    std::string description;  // "vendor, product vrevision (adapter:target:lun)", at most 64
    std::string vendor, product, revision, vendorSpecific;
};

// A physical drive through SCSI commands passed to it: INQUIRY to list the drives, READ CD
// for sectors and READ TOC; CD audio and the disc check go through the drive's control
// requests.
class CdDriveScsi : public CdDeviceDrive {
public:
    static constexpr size_t kMaxDevices = 8;
    static constexpr uint32_t kTimeoutMilliseconds = kReadCdTimeoutMilliseconds;

    explicit CdDriveScsi(CdDeviceMaker makeDevice = MakeLinuxCdDevice, std::string devFolder = "/dev");

    // Lists the drives and reads from the one the letter names.
    bool Open(char driveLetter) override;
    int ReadSectors(CdReadRequest& request, int raw) override;
    void ReadToc(CdToc& toc, uint8_t leadOut[4]) override;
    void PlayTracks(int first, int end) override;
    void PlayRange(uint32_t startFad, uint32_t endFad) override;
    void StopAudio() override;
    bool IsMediaPresent() override;

    // The CD-ROM drives of the machine in the order of their letters, at most kMaxDevices.
    std::vector<ScsiCdDevice> EnumerateDevices();
    const std::vector<ScsiCdDevice>& Devices() const { return devices; }
    const ScsiCdDevice* Selected() const { return selected < devices.size() ? &devices[selected] : nullptr; }

private:
    bool Command(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length);

    std::vector<ScsiCdDevice> devices;
    size_t selected = 0;
    uint32_t leadOutFad = 0;
};
