#pragma once

#include "cd/cd_drive.h"
#include "cd/cd_reader_port.h"
#include "cd/iso9660.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AudioDevice;
struct CdDiscFiles;

// The CD-ROM access behind the CD block: owns the drive, runs the reader thread that turns
// the block's play state into sector reads, deliveries and reports through the block's reader
// port, polls the drive for disc changes and keeps the lists of the ISO 9660 file service.
//
// Apart from Open, StopThread, Wake and the destructor, every call is made with the port's
// lock held, as the block's commands run; the reader takes the same lock for each of its steps.
class CdRom {
public:
    CdRom() = default;
    virtual ~CdRom();
    CdRom(const CdRom&) = delete;
    CdRom& operator=(const CdRom&) = delete;

    // Chooses the drive (the image drive for image switch 1, playing CD audio on `sound`, the
    // physical drive of the letter through its control requests for 0), opens it and starts
    // the reader thread when asked. False on any failure, with the reason in `error` when the
    // image drive's files are what failed.
    bool Open(CdReaderPort* port, AudioDevice* sound, bool startThread, char driveLetter, int imageSwitch,
              const CdDiscFiles& files, std::string* error = nullptr);
    // The same with a drive that is already chosen.
    bool Open(CdReaderPort* port, bool startThread, std::unique_ptr<CdDrive> drive, char driveLetter);

    // Stops the reader thread; returns once it has ended. Without the port's lock.
    void StopThread();
    void Wake() { wakeEvent.Set(); }

    void PlayTracks(int32_t first, int32_t end, bool isRepeat);
    void PlayRange(uint32_t startFad, uint32_t endFad, bool isRepeat);
    void StopAudio();
    bool IsAudio() const { return isAudio; }
    // Returns once the drive has loaded the CD audio the sound device has played into.
    void WaitForAudioLoads() {
        if (drive) drive->WaitForAudioLoads();
    }
    // Asks the drive whether a disc is there and tells the CD block about a change.
    void PollMedia();
    void SetSectorMode(int mode);
    void ReadToc(CdToc& toc, uint8_t leadOut[4]);
    // The game's pacing: two sectors take at least so many milliseconds.
    void SetReadWait(int32_t milliseconds) { millisecondsPerTwoSectors = milliseconds; }
    int32_t ReadWait() const { return millisecondsPerTwoSectors; }
    // The reader waits for room in the buffers.
    bool IsWaitingForSpace() const { return isWaiting; }
    // The requests made of the drive outside the reader's plays: media polls, TOC reads,
    // file-service sectors and audio starts, one each; the CD block charges its commands
    // with them.
    uint64_t DriveRequests() const { return driveRequests; }

    // The file service. File 0 is the current directory, 1 its parent, n >= 2 record n - 2.
    void LoadVolume();
    // 0xFFFFFF for the root.
    void LoadDirectory(uint32_t fileNumber);
    // True when the directory of the file number is the current one, read from the disc that
    // is in the drive now, so loading it again would read the same records.
    bool IsDirectoryLoaded(uint32_t fileNumber) const;
    bool GetDirectoryRecord(uint32_t fileNumber, CdDirectoryRecord& record);
    bool GetFileInfo(uint32_t fileNumber, uint8_t information[12]);
    void GetFileSystemScope(uint32_t& count, uint32_t& flags, uint32_t& firstNumber);

private:
    int ReaderLoop();
    // One turn of the play loop; false when the loop must end.
    bool PlayTurn();
    void DataTurn(const CdReaderPort::Turn& turn);
    bool OtherTurn(const CdReaderPort::Turn& turn);
    // With the lock released; false when the turn must end at once.
    bool WaitForBufferSpace(const CdReaderPort::Turn& turn);
    bool ReadUserData(uint32_t lba, uint8_t* sector);
    // The first sector of the directory of the file number; nothing without one.
    std::optional<uint32_t> DirectoryExtent(uint32_t fileNumber) const;

    std::unique_ptr<CdDrive> drive;
    CdReaderPort* port = nullptr;
    std::atomic<bool> isRunning{false};
    Thread thread;
    bool hasThread = false;
    Event wakeEvent;
    // Held around each drive read, which the reader makes without the port's lock, and
    // around the change of the sector mode.
    std::mutex driveLock;
    // The drive's sector mode and the size of its cooked sectors; guarded by the drive lock.
    int sectorMode = 0;
    int32_t sectorSize = kCookedSectorSize;

    // Guarded by the port's lock.
    int32_t millisecondsPerTwoSectors = 10;
    bool isAudio = false;
    bool isWaiting = false;
    bool hasDisc = false;
    bool isRepeat = false;
    int32_t ticks = 0;
    int32_t audioStartTrack = 0, audioEndTrack = 0;
    uint64_t driveRequests = 0;
    std::optional<uint32_t> rootExtent;
    std::vector<CdDirectoryRecord> directory;
    // Where the current directory starts, while the disc it was read from stays accepted.
    std::optional<uint32_t> directoryExtent;
};
