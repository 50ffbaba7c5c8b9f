#pragma once

#include <cstdint>
#include <vector>

// One track of the table of contents: CTRL/ADR (control in the high nibble, ADR in the low:
// 0x41 a data track, 0x01 an audio track), then the track's start FAD as 24 bits big-endian.
// The lead-out travels separately in the same 4-byte form.
struct CdTocEntry {
    uint8_t ctrlAdr = 0;
    uint8_t fad[3] = {};

    uint32_t Fad() const { return uint32_t(fad[0]) << 16 | uint32_t(fad[1]) << 8 | fad[2]; }
    static CdTocEntry Of(uint8_t ctrlAdr, uint32_t fad) {
        return {ctrlAdr, {uint8_t(fad >> 16), uint8_t(fad >> 8), uint8_t(fad)}};
    }
};
using CdToc = std::vector<CdTocEntry>;

constexpr uint8_t kCtrlAdrData = 0x41;
constexpr uint8_t kCtrlAdrAudio = 0x01;
constexpr int32_t kRawSectorSize = 2352;
constexpr int32_t kCookedSectorSize = 2048;

// The sector sizes of the modes: 2,048, 2,336, 2,340 or 2,352 bytes for modes 0-3; `size`
// stays for any other mode.
inline void SetSectorSizeOfMode(int mode, int32_t& size) {
    static constexpr int32_t kSizes[] = {2048, 2336, 2340, 2352};
    if (mode >= 0 && mode < 4) size = kSizes[mode];
}
// Where the sectors of a size start in the raw sector: the longer ones end with it (2,352
// bytes from the sync, 2,340 from the header, 2,336 from the byte after it), 2,048 bytes are
// the user data of a Mode 1 sector.
constexpr int32_t kMode1UserDataOffset = 16;
constexpr int32_t RawOffsetOfSectorSize(int32_t size) {
    return size == kCookedSectorSize ? kMode1UserDataOffset : kRawSectorSize - size;
}
// Where a Mode 1 sector's user data starts in a sector of the size.
constexpr int32_t UserDataOffsetOfSectorSize(int32_t size) {
    return kMode1UserDataOffset - RawOffsetOfSectorSize(size);
}

// The record handed to CdDrive::ReadSectors. The caller zeroes it before each read; the
// sector's bytes land at the start of the data area.
struct CdReadRequest {
    int32_t Lba = 0;         // FAD - 150
    int32_t Count = 1;
    int32_t BufferSize = kRawSectorSize;
    int32_t BytesRead = 0;   // set by back ends that know it
    int32_t Status = 0;
    int32_t Reserved = 0;
    uint8_t Data[3 * kRawSectorSize] = {};
};

// A source of sectors and CD audio behind the CD-ROM access.
class CdDrive {
public:
    virtual ~CdDrive() = default;

    virtual bool Open(char driveLetter) = 0;
    virtual void Close() = 0;
    // Reads the one sector at the request's LBA: raw (1) the 2,352-byte sector, cooked (0)
    // the sector of the size of the mode (2,048 bytes of user data at first). 0, or -1 when
    // the read failed.
    virtual int ReadSectors(CdReadRequest& request, int raw) = 0;
    // Sector size 2,048, 2,336, 2,340 or 2,352 (mode 0-3) of later cooked reads; any other
    // mode changes nothing.
    virtual void SetSectorMode(int mode) = 0;
    // One entry per track in disc order, and the 4 lead-out bytes.
    virtual void ReadToc(CdToc& toc, uint8_t leadOut[4]) = 0;
    virtual bool IsReady() { return true; }
    // CD audio from the start of `first` to the start of `end` (to the disc's end when end
    // is 0 or past the last track), or over a FAD range (to the end when endFad is 0).
    virtual void PlayTracks(int first, int end) = 0;
    virtual void PlayRange(uint32_t startFad, uint32_t endFad) = 0;
    virtual void StopAudio() = 0;
    virtual bool IsMediaPresent() = 0;
    virtual bool IsAudioPlaying() = 0;
    // Returns once the CD audio of a play is loaded as far as the sound device has played
    // into it. A headless run mixes its frames faster than real time: it waits for this
    // before each frame's mix, so that what it records does not depend on how soon a thread
    // that loads the audio got to run. Drives that load nothing themselves return at once.
    virtual void WaitForAudioLoads() {}
};
