#pragma once

#include "cd/cd_drive.h"
#include "cd/iso9660.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CdBlock;
struct CdDiscFiles;

// The CD-ROM access behind the CD block: owns the drive, runs the reader thread that turns
// the block's play state into sector reads, deliveries and reports, polls the drive for disc
// changes and keeps the lists of the ISO 9660 file service.
class CdRom {
public:
    CdRom() = default;
    virtual ~CdRom();
    CdRom(const CdRom&) = delete;
    CdRom& operator=(const CdRom&) = delete;

    // Chooses the drive (the image drive for image switch 1; there is no physical-drive back
    // end yet), opens it and starts the reader thread when asked. False on any failure.
    bool Open(CdBlock* block, bool startThread, char driveLetter, int imageSwitch,
              const CdDiscFiles& files);
    // The same with a drive that is already chosen.
    bool Open(CdBlock* block, bool startThread, std::unique_ptr<CdDrive> drive, char driveLetter);

    // Stops the reader thread; returns once it has ended.
    void StopThread();
    // Pauses the block so that no turn of the play loop starts after this returns: a turn that
    // saw the play has set isReading by then.
    void PauseBetweenTurns();
    void Wake() { wakeEvent.Set(); }

    void PlayTracks(int32_t first, int32_t end, bool isRepeat);
    void PlayRange(uint32_t startFad, uint32_t endFad, bool isRepeat);
    void StopAudio();
    // Asks the drive whether a disc is there and tells the CD block about a change.
    void PollMedia();
    void SetSectorMode(int mode);
    void ReadToc(CdToc& toc, uint8_t leadOut[4]);

    // The file service. File 0 is the current directory, 1 its parent, n >= 2 record n - 2.
    void LoadVolume();
    // 0xFFFFFF for the root.
    void LoadDirectory(uint32_t fileNumber);
    bool GetDirectoryRecord(uint32_t fileNumber, CdDirectoryRecord& record);
    bool GetFileInfo(uint32_t fileNumber, uint8_t information[12]);
    void GetFileSystemScope(uint32_t& count, uint32_t& flags, uint32_t& firstNumber);

    // Reader state the commands wait on.
    std::atomic<int32_t> millisecondsPerTwoSectors{10};
    std::atomic<bool> isAudio{false};
    std::atomic<bool> isWaiting{false};  // for buffer space
    std::atomic<bool> isReading{false};  // inside a turn of the play loop

private:
    int ReaderLoop();
    // True, with isReading set, when a turn of the play loop starts.
    bool BeginTurn();
    // False when the play loop must end.
    bool PlayTurn();
    void DataTurn();
    bool OtherTurn();
    // False when the thread must end at once.
    bool WaitForBufferSpace();
    void ReadUserData(uint32_t lba, uint8_t* sector);
    void PollMediaLocked();

    std::unique_ptr<CdDrive> drive;
    CdBlock* block = nullptr;
    std::atomic<bool> isRunning{false};
    std::atomic<bool> hasEnded{false};
    Thread thread;
    bool hasThread = false;
    Event wakeEvent;
    std::atomic<bool> hasDisc{false};
    std::atomic<bool> isRepeat{false};
    std::atomic<int32_t> ticks{0};
    std::atomic<int32_t> audioStartTrack{0}, audioEndTrack{0};
    // Held around each drive read and while the file-service lists change.
    std::mutex driveLock;
    // Keeps the media polls of the two threads apart; taken before any other lock.
    std::mutex pollLock;
    // Makes the play loop's look at the status and its isReading one step.
    std::mutex turnLock;
    std::optional<uint32_t> rootExtent;
    std::vector<CdDirectoryRecord> directory;
};
