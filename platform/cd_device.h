#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A CD-ROM drive's device node: plain reads, the drive's own control requests (TOC, audio
// play and stop, the disc check, the audio state) and SCSI commands passed through to the
// drive. The emulator's drive back ends and the loader talk to physical drives only through
// this interface, so tests put a fake in its place.
struct CdMsf {
    uint8_t minute = 0, second = 0, frame = 0;
};

// One TOC entry as the drive reports it: the track number (0xAA for the lead-out), the ADR
// and CONTROL nibbles apart, and its start as an absolute MSF address.
struct CdDeviceTocEntry {
    uint8_t track = 0;
    uint8_t adr = 0;
    uint8_t control = 0;
    CdMsf address;
};

class CdDevice {
public:
    virtual ~CdDevice() = default;

    // Opens the device node (for reading, without waiting for a disc); false when it does not
    // open or is not a CD-ROM drive.
    virtual bool Open(const std::string& path) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Reads bytes from a byte offset of the disc's user data; false unless all arrived.
    virtual bool Read(uint64_t offset, uint8_t* data, size_t bytes) = 0;
    // The first and last track numbers.
    virtual bool ReadTocHeader(uint8_t& firstTrack, uint8_t& lastTrack) = 0;
    // One track's entry, or the lead-out's for track 0xAA.
    virtual bool ReadTocEntry(uint8_t track, CdDeviceTocEntry& entry) = 0;
    // CD audio between two absolute MSF addresses.
    virtual bool PlayAudio(CdMsf start, CdMsf end) = 0;
    virtual bool StopAudio() = 0;
    // A disc is in the drive and readable.
    virtual bool IsDiscReady() = 0;
    // The drive reports CD audio playing (or paused in a play).
    virtual bool IsAudioPlaying() = 0;

    // Sends a SCSI command with up to `length` bytes of data to read into `data`; waits up to
    // timeoutMilliseconds. False when it did not complete with good status; `transferred`
    // then says how much arrived.
    virtual bool ScsiCommand(const uint8_t* cdb, uint8_t cdbLength, uint8_t* data, uint32_t length,
                             uint32_t timeoutMilliseconds, uint32_t& transferred) = 0;
    // The drive's host adapter, target and LUN.
    virtual bool ScsiAddress(uint8_t& adapter, uint8_t& target, uint8_t& lun) = 0;
};

// The Linux drive: cdrom control requests and SG_IO on the device node.
std::unique_ptr<CdDevice> MakeLinuxCdDevice();
