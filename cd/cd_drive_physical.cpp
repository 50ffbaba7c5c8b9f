#include "cd/cd_drive_physical.h"

#include "bus/trace.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/optical_drives.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTocTries = 3;
constexpr int kTocRetryMilliseconds = 100;
constexpr int kMaxTocEntries = 100;
constexpr uint8_t kLeadOutTrack = 0xAA;
constexpr uint32_t kToDiscEnd = 0xFFFFFFFF;
constexpr uint32_t kTocAnswerBytes = 804;
constexpr uint32_t kInquiryBytes = 100;
constexpr size_t kDescriptionLimit = 64;

// The text of an INQUIRY field: its bytes up to the first zero.
std::string Text(const uint8_t* bytes, size_t count) {
    const uint8_t* end = std::find(bytes, bytes + count, uint8_t(0));
    return std::string(bytes, end);
}

// Appends one TOC entry, or stores the lead-out; false once the lead-out ends the walk.
bool TakeTocEntry(uint8_t track, uint8_t ctrlAdr, uint32_t fad, CdToc& toc, uint8_t leadOut[4]) {
    const CdTocEntry entry = CdTocEntry::Of(ctrlAdr, fad);
    if (track != kLeadOutTrack) {
        toc.push_back(entry);
        return true;
    }
    leadOut[0] = entry.ctrlAdr;
    std::memcpy(leadOut + 1, entry.fad, 3);
    return false;
}

// The start FAD of a track from a TOC copy; nothing for a track outside it.
bool TrackStart(const CdToc& toc, int track, uint32_t& fad) {
    if (track < 1 || size_t(track) > toc.size()) return false;
    fad = toc[size_t(track) - 1].Fad();
    return true;
}

}  // namespace

uint8_t ReadCdFieldsOfSize(int32_t size) {
    switch (size) {
    case 2336: return 0x58;  // subheader, user data, error codes
    case 2340: return 0x78;  // header, subheader, user data, error codes
    case 2352: return 0xF8;  // the sync pattern too
    default: return 0x10;    // user data
    }
}

CdMsf FadToMsf(uint32_t fad) {
    return {uint8_t(fad / 75 / 60), uint8_t(fad / 75 % 60), uint8_t(fad % 75)};
}

uint32_t MsfToFad(const CdMsf& msf) { return (uint32_t(msf.minute) * 60 + msf.second) * 75 + msf.frame; }

// --- What both share -------------------------------------------------------------------

CdDeviceDrive::CdDeviceDrive(CdDeviceMaker maker, std::string folder, int32_t size)
    : makeDevice(std::move(maker)), devFolder(std::move(folder)), sectorSize(size) {}

CdDeviceDrive::~CdDeviceDrive() { Close(); }

void CdDeviceDrive::Close() {
    if (device) device->Close();
}

void CdDeviceDrive::Play(uint32_t startFad, uint32_t endFad) {
    if (IsDeviceOpen()) device->PlayAudio(FadToMsf(startFad), FadToMsf(endFad));
}

// --- Through the drive's control requests ------------------------------------------------

CdDriveIoctl::CdDriveIoctl(CdDeviceMaker maker, std::string folder)
    : CdDeviceDrive(std::move(maker), std::move(folder), kCookedSectorSize) {}

bool CdDriveIoctl::Open(char letter) {
    driveLetter = letter;
    const std::optional<std::string> path = OpticalDriveForLetter(letter, devFolder);
    if (!path) return false;
    if (!device) device = makeDevice();
    return device && device->Open(*path);
}

// A plain read of the device gives 2,048 bytes of user data a sector and nothing else, so
// raw sectors and the longer sectors of the other modes come whole through READ CD; a read
// the drive refuses or cuts short fails rather than hand on shifted bytes.
int CdDriveIoctl::ReadSectors(CdReadRequest& request, int raw) {
    if (raw) Trace("CD: XA Reading Reqested!\r\n");
    if (!IsDeviceOpen()) return 0;
    if (request.Lba < 0) return -1;
    if (!raw && sectorSize == kCookedSectorSize) {
        const uint64_t offset = uint64_t(kCookedSectorSize) * uint64_t(request.Lba);
        return device->Read(offset, request.Data, size_t(kCookedSectorSize)) ? 0 : -1;
    }
    const int32_t size = raw ? kRawSectorSize : sectorSize;
    const uint32_t lba = uint32_t(request.Lba);
    const uint8_t cdb[12] = {0xBE, 0, 0, uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0, 1,
                             ReadCdFieldsOfSize(size), 0, 0};
    uint32_t transferred = 0;
    if (!device->ScsiCommand(cdb, sizeof cdb, request.Data, uint32_t(size), kReadCdTimeoutMilliseconds,
                             transferred) ||
        transferred != uint32_t(size))
        return -1;
    request.BytesRead = size;
    return 0;
}

// The TOC header is asked up to three times; a TOC that cannot be read stays empty and leaves
// the lead-out as it was.
void CdDriveIoctl::ReadToc(CdToc& toc, uint8_t leadOut[4]) {
    if (!IsDeviceOpen()) return;
    toc.clear();
    uint8_t first = 0, last = 0;
    bool isRead = false;
    for (int attempt = 0; attempt < kTocTries && !isRead; ++attempt) {
        isRead = device->ReadTocHeader(first, last);
        if (!isRead) SleepMilliseconds(kTocRetryMilliseconds);
    }
    if (!isRead) return;
    int walked = 0;
    for (int track = first; walked < kMaxTocEntries; ++walked) {
        const uint8_t number = track > last ? kLeadOutTrack : uint8_t(track);
        CdDeviceTocEntry entry;
        if (!device->ReadTocEntry(number, entry)) break;
        const uint8_t ctrlAdr = uint8_t((entry.control & 0x0F) << 4 | (entry.adr & 0x0F));
        if (!TakeTocEntry(number, ctrlAdr, MsfToFad(entry.address), toc, leadOut)) break;
        ++track;
    }
    tocCopy = toc;
}

void CdDriveIoctl::PlayTracks(int first, int end) {
    uint32_t start = 0, stop = kToDiscEnd;
    if (!TrackStart(tocCopy, first, start)) return;
    if (end != 0 && size_t(end) <= tocCopy.size()) TrackStart(tocCopy, end, stop);
    Play(start, stop);
}

// FADs are absolute addresses, sent as they are (as track plays send theirs); the end of the
// disc is 69:10:45.
void CdDriveIoctl::PlayRange(uint32_t startFad, uint32_t endFad) {
    Play(startFad, endFad == 0 ? kToDiscEnd : endFad);
}

void CdDriveIoctl::StopAudio() {
    if (IsDeviceOpen()) device->StopAudio();
}

// A failed check after a good one reads the next disc through a fresh open of the drive.
bool CdDriveIoctl::IsMediaPresent() {
    if (device && device->IsDiscReady()) {
        isMediaSeen = true;
        return true;
    }
    if (isMediaSeen) {
        Close();
        Open(driveLetter);
    }
    isMediaSeen = false;
    return false;
}

// --- Through SCSI commands -----------------------------------------------------------------

// Cooked reads give sectors of the mode's size, so the drive starts at the CD block's 2,048
// bytes of user data.
CdDriveScsi::CdDriveScsi(CdDeviceMaker maker, std::string folder)
    : CdDeviceDrive(std::move(maker), std::move(folder), kCookedSectorSize) {}

std::vector<ScsiCdDevice> CdDriveScsi::EnumerateDevices() {
    std::vector<ScsiCdDevice> found;
    for (const std::string& path : OpticalDrives(devFolder)) {
        if (found.size() >= kMaxDevices) break;
        std::unique_ptr<CdDevice> probe = makeDevice();
        if (!probe || !probe->Open(path)) continue;
        ScsiCdDevice record;
        record.path = path;
        probe->ScsiAddress(record.adapter, record.target, record.lun);
        const uint8_t inquiry[6] = {0x12, 0, 0, 0, uint8_t(kInquiryBytes), 0};
        uint8_t answer[kInquiryBytes] = {};
        uint32_t transferred = 0;
        if (probe->ScsiCommand(inquiry, sizeof inquiry, answer, kInquiryBytes, kTimeoutMilliseconds,
                               transferred)) {
            // A device that answers as another type than a CD-ROM drive is left out.
            if ((answer[0] & 0x1F) != 5) continue;
            record.vendor = Text(answer + 8, 8);
            record.product = Text(answer + 16, 16);
            record.revision = Text(answer + 32, 4);
            record.vendorSpecific = Text(answer + 36, 20);
            char description[128];
            std::snprintf(description, sizeof description, "%s, %s v%s (%d:%d:%d)", record.vendor.c_str(),
                          record.product.c_str(), record.revision.c_str(), record.adapter, record.target,
                          record.lun);
            record.description = std::string(description).substr(0, kDescriptionLimit);
        }
        found.push_back(std::move(record));
    }
    return found;
}

// The drive the letter names is read from; with none there the drive opens without a device
// and its reads fail.
bool CdDriveScsi::Open(char letter) {
    devices = EnumerateDevices();
    selected = devices.size();
    const std::optional<std::string> path = OpticalDriveForLetter(letter, devFolder);
    for (size_t i = 0; path && i < devices.size(); ++i)
        if (devices[i].path == *path) selected = i;
    device = makeDevice();
    if (device && selected < devices.size()) device->Open(devices[selected].path);
    return true;
}

bool CdDriveScsi::Command(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length) {
    uint32_t transferred = 0;
    return IsDeviceOpen() &&
           device->ScsiCommand(cdb, cdbLength, data, length, kTimeoutMilliseconds, transferred);
}

// Raw reads give the whole 2,352-byte sector, cooked ones the fields of the mode's size; a
// buffer too small for them is not read into.
int CdDriveScsi::ReadSectors(CdReadRequest& request, int raw) {
    const int32_t size = raw ? kRawSectorSize : sectorSize;
    if (int64_t(size) * request.Count > request.BufferSize) return 0;
    const uint32_t lba = uint32_t(request.Lba);
    const uint8_t cdb[12] = {0xBE, 0, 0, uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0,
                             uint8_t(request.Count), ReadCdFieldsOfSize(size), 0, 0};
    const uint32_t length = uint32_t(std::clamp<int32_t>(request.BufferSize, 0, int32_t(sizeof request.Data)));
    if (request.Lba < 0 || !Command(cdb, sizeof cdb, request.Data, length)) return -1;
    request.BytesRead = size * request.Count;
    request.Status = 1;
    request.Reserved = 0;
    return 0;
}

// The answer's track descriptors of 8 bytes follow its 4-byte header; the walk stays inside
// the length the answer gives. A TOC that cannot be read stays empty.
void CdDriveScsi::ReadToc(CdToc& toc, uint8_t leadOut[4]) {
    toc.clear();
    const uint8_t cdb[10] = {0x43, 0, 0, 0, 0, 0, 0, uint8_t(kTocAnswerBytes >> 8), uint8_t(kTocAnswerBytes), 0};
    uint8_t answer[kTocAnswerBytes] = {};
    if (!Command(cdb, sizeof cdb, answer, kTocAnswerBytes)) {
        ShowMessageBox("faild Read Toc\r\n", "");
        tocCopy.clear();
        return;
    }
    const size_t answerEnd = std::min<size_t>(kTocAnswerBytes, 2 + (size_t(answer[0]) << 8 | answer[1]));
    for (size_t at = 4, walked = 0; at + 8 <= answerEnd && walked < kMaxTocEntries; at += 8, ++walked) {
        const uint8_t* descriptor = answer + at;
        const uint8_t ctrlAdr = uint8_t(descriptor[1] << 4 | descriptor[1] >> 4);
        const uint32_t lba = uint32_t(descriptor[4]) << 24 | uint32_t(descriptor[5]) << 16 |
                             uint32_t(descriptor[6]) << 8 | descriptor[7];
        if (!TakeTocEntry(descriptor[2], ctrlAdr, lba + 150, toc, leadOut)) {
            leadOutFad = lba + 150;
            break;
        }
    }
    tocCopy = toc;
}

// A range plays from its start FAD to its end FAD, or to the disc's end for end FAD 0.
void CdDriveScsi::PlayRange(uint32_t startFad, uint32_t endFad) {
    Play(startFad, endFad == 0 ? leadOutFad : endFad);
}

// Tracks play from the start of the first to the start of the end track, or to the disc's
// end for end track 0 or one past the last.
void CdDriveScsi::PlayTracks(int first, int end) {
    uint32_t start = 0, stop = leadOutFad;
    if (!TrackStart(tocCopy, first, start)) return;
    if (end != 0) TrackStart(tocCopy, end, stop);
    Play(start, stop);
}

void CdDriveScsi::StopAudio() {
    // A stop the drive refuses with a disc in it is reported; without a disc there is nothing
    // to stop.
    if (IsDeviceOpen() && !device->StopAudio() && device->IsDiscReady()) ShowMessageBox("Error Play", "");
}

bool CdDriveScsi::IsMediaPresent() { return IsDeviceOpen() && device->IsDiscReady(); }

