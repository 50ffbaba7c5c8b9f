#pragma once

#include "bus/frame_bound.h"
#include "cd/cd_buffers.h"
#include "cd/cd_drive.h"
#include "cd/cd_reader_port.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class AudioDevice;
class CdRom;

// What the CD block asks of the machine around it.
class CdHost {
public:
    virtual ~CdHost() = default;
    // ORs bits into the SCU's interrupt status word without delivering them; called from the
    // main thread and the reader thread, so it must be one atomic OR.
    virtual void SetInterruptStatusBits(uint32_t bits) = 0;
    // The reader thread read the sector at FAD 150; `sector` is its 2,048 bytes of user data
    // (the boot header).
    virtual void OnBootHeader(const uint8_t*) {}
    // True while a debugger break holds the machine: the reader then delivers nothing.
    virtual bool IsInBreak() { return false; }
    // The sound output's device CD audio of the image drive plays on; none keeps it silent.
    virtual AudioDevice* SoundDevice() { return nullptr; }
};

// The disc image and its TOC file, for the image drive.
struct CdDiscFiles {
    std::string toc, image;
};

// HIRQ bits.
enum CdHirqBit : int {
    kHirqCmok = 0,   // command accepted
    kHirqDrdy = 1,   // data ready
    kHirqCsct = 2,   // a sector was read
    kHirqBful = 3,   // buffers full
    kHirqPend = 4,   // play ended
    kHirqDchg = 5,   // disc changed
    kHirqEsel = 6,   // selector set
    kHirqEhst = 7,   // host transfer ended
    kHirqEcpy = 8,   // copy or move ended
    kHirqEfls = 9,   // file-system command ended
    kHirqScdq = 10,  // subcode Q ready
};
constexpr uint16_t HirqMask(int bit) { return uint16_t(1u << bit); }

// Drive status codes.
constexpr uint16_t kCdStatusPaused = 1;
constexpr uint16_t kCdStatusStandby = 2;
constexpr uint16_t kCdStatusPlaying = 3;
constexpr uint16_t kCdStatusDiscAccepted = 0x21;
constexpr uint16_t kCdStatusNoDisc = 0x26;

// Data modes of the data port.
constexpr int32_t kCdDataNone = -1;
constexpr int32_t kCdDataGetDelete = 2;
constexpr int32_t kCdDataGet = 4;
constexpr int32_t kCdDataPut = 5;
// Information modes of the information port.
constexpr int32_t kCdInfoNone = -1;
constexpr int32_t kCdInfoToc = 0;
constexpr int32_t kCdInfoSubcode = 1;
constexpr int32_t kCdInfoFile = 3;

// The console's CD block as the SH-2 programs see it. Register map (offsets in its 1 MB area
// at 0x05800000; 16-bit registers read at both offsets given):
//   0x18000          data port: 32 bits from the FIFO (data modes 2, 4), put (mode 5)
//   0x18000-0x8FFFF  byte reads only: the FIFO byte at offset - 0x18000, left in the FIFO
//   0x90008 0x9000A  HIRQ      reset 0xFFFF  write ANDs; BFUL, DCHG, SCDQ follow their states
//   0x9000C 0x9000E  HIRQ mask reset 0xFFFF
//   0x90018 0x9001A  CR1       reset 0x0043  write sets the command-entry flag
//   0x9001C 0x9001E  CR2       reset 0x4442
//   0x90020 0x90022  CR3       reset 0x4C4F
//   0x90024 0x90026  CR4       reset 0x434B  write runs the command; read clears the flag
//   0x98000          information port: TOC, subcode Q or file information, 16 bits a read
// The reset values of CR1-CR4 spell "CDBLOCK" after a zero byte.
//
// Commands run on the main thread inside the CR4 write; the reader thread (CdRom) reads the
// disc beside it through the block's reader port. Everything the two threads share (HIRQ, the
// command registers, the status, the position, the play, the selector and the buffers, the
// TOC, and the CdRom's own state) is guarded by the one port lock: each register access and
// each command is one step under it, and so is each step of the reader.
class CdBlock : public CdReaderPort {
public:
    // Builds the block and opens the CD-ROM access: the image drive for image switch 1 (with
    // `files`), the physical drive of the letter for 0. On failure shows its message and leaves
    // IsReady false; the object stays safe to delete.
    CdBlock(CdHost* host, char driveLetter, int imageSwitch, const CdDiscFiles& files);
    // The same with a drive of the caller's (tests), opened with the letter, the reader
    // thread started when asked.
    CdBlock(CdHost* host, std::unique_ptr<CdDrive> drive, bool startThread, char driveLetter = 0);
    virtual ~CdBlock();
    CdBlock(const CdBlock&) = delete;
    CdBlock& operator=(const CdBlock&) = delete;

    bool IsReady() const { return ready; }
    CdRom& Rom() { return *rom; }

    // The register map above; size 0 byte, 1 word, 2 long.
    uint32_t ReadRegister(uint32_t offset, int size);
    void WriteRegister(uint32_t offset, uint32_t value, int size);

    // Once a frame: the status and position into CR1-CR4.
    void ReportStatus();
    // Its frame bounds, for the frame loop to renew after the report: the reader waits, then
    // the drive requests, whose renewal runs a command held for the frame change, its reply
    // standing until the next report.
    void ListFrameBounds(FrameBounds& list);

    // What the block's own commands may ask of the drive in one frame, in CdRom's drive
    // requests (a media poll, a TOC read, a file-service sector, an audio start): a loop of
    // ChangeDirectory or GetToc must not read the disc thousands of times a frame. A command
    // that asks the drive starts while the frame has requests left and is charged what it
    // made, so a frame asks at most this many and one command's own bound more (a directory
    // walk's 512 sectors). Past them GetToc serves the TOC read since the last disc change
    // and ChangeDirectory to the directory already loaded only replies, both exact; any other
    // such command is held and runs at the frame change, its completion bits set only then.
    // A later one of them in the same frame takes the held one's place. Far above what a
    // boot asks in a frame.
    static constexpr int32_t kFrameDriveRequests = 64;
    int32_t DriveRequestsLeft() const { return int32_t(driveRequests.Left()); }
    bool IsCommandHeld() const { return driveRequests.IsHolding(); }
    // The times a frame's commands wait for the reader (a PlayDisk for its first sectors,
    // each wait up to two of the reader's paced reads). Past them a command ends at once with
    // its reply as made, the play going on, as it ends when the buffers are full: a program
    // that plays in a loop cannot hold the frame for a wait per command.
    static constexpr int32_t kFrameReaderWaits = 2;
    int32_t ReaderWaitsLeft() const { return int32_t(readerWaits.Left()); }

    // The game's pacing: milliseconds per two sectors, and whether PlayDisk waits for the
    // first sector.
    void SetReadWait(int32_t milliseconds, bool isOneSectorWait);

    // The reader's port (cd_block.cpp), and the operations of the block the commands and the
    // tests use, all with the port lock held.
    std::mutex& Lock() override { return portLock; }
    bool NextTurn(Turn& turn) override;
    bool IsCurrent(const Turn& turn) override { return turn.generation == playGeneration; }
    bool IsPlaying() override { return (status & 0x0F) == kCdStatusPlaying; }
    bool IsPlayInProgress() override { return isPlayInProgress; }
    CdDelivery DeliverSector(const Turn& turn, const uint8_t* data, size_t size) override;
    bool IsBufferFull() override { return BufferedBytes() >= kCdBufferFullBytes || !HasRoom(); }
    bool IsShortOfRoom() override { return BufferedBytes() >= kCdBufferWaitBytes || !HasRoom(); }
    void OnBuffersFull() override;
    void Advance(bool isReported) override;
    void ReportSector() override;
    uint32_t PositionFad() override { return positionFad; }
    bool IsAtPlayEnd() override { return positionFad == playEndFad; }
    void EndPlay() override;
    int32_t TrackOfFad(uint32_t fad) override;
    bool OnDiscInserted() override;
    void OnDiscRemoved() override;
    void OnReadError() override;
    void OnBootHeader(const uint8_t* sector) override {
        if (host) host->OnBootHeader(sector);
    }

    // The TOC and position operations the commands and the reader share.
    void RebuildToc();
    uint32_t TrackStartFad(int32_t track);
    int SeekTrack(int32_t track) override;
    void RaiseHirq(int bit);

    // The selector (cd_buffers.cpp). A sector accepted by a filter is kept only while the
    // buffers have a place for it (NoRoom otherwise), or when it brings the place it leaves
    // (a moved sector); a put starts a sector only then, and returns the bytes it kept.
    CdDelivery DeliverSector(uint32_t filter, uint32_t fad, const uint8_t* data, size_t size,
                             bool bringsItsPlace = false);
    bool MatchSubheader(const CdFilter& filter, const uint8_t* data, size_t size) const;
    int32_t PutData(uint32_t filter, uint32_t value);
    void PutWord(uint32_t value);
    uint32_t EntryCount(uint32_t partition);
    uint32_t DeviceConnection() const { return deviceConnection; }
    // The sectors and bytes all partitions hold, and whether a place for one more is left.
    uint32_t SectorsHeld() const;
    int32_t BufferedBytes() const;
    bool HasRoom() const { return SectorsHeld() < uint32_t(kCdBufferSectors); }

    void ExecuteCommand();

    // Runs `look` with the port lock held, for a look at the state from another thread.
    template <typename Look>
    auto Locked(Look look) {
        std::lock_guard lock(portLock);
        return look();
    }

    CdHost* host = nullptr;

    // State, guarded by the port lock.
    uint16_t HIRQ = 0xFFFF;
    uint16_t hirqMask = 0xFFFF;
    uint16_t CR1 = 0x0043, CR2 = 0x4442, CR3 = 0x4C4F, CR4 = 0x434B;
    uint16_t status = kCdStatusNoDisc;
    int32_t positionFlags = -1;
    int32_t positionCtrlAdr = -1;
    int32_t positionTrack = -1;
    int32_t positionIndex = -1;
    uint32_t positionFad = 0xFFFFFFFF;
    uint32_t playStartFad = 0;
    uint32_t playEndFad = 0xFFFFFFFF;
    uint16_t sectorLength = 2048;
    bool isPlayInProgress = false;
    bool sectorFlag = false;
    bool dchgState = true;
    bool scdqState = true;
    bool bfulState = false;
    bool isCommandEntry = false;
    bool isRawMode = false;
    bool isOneSectorWait = true;
    // The TOC was read from the drive since the last disc change.
    bool isTocCurrent = false;
    // Waits of commands for the reader that lasted their whole bound (for tests: a command
    // never waits on anything but the reader's turn).
    uint64_t readerWaitsRunOut = 0;

    // Touched by commands and register accesses only (under the lock as they are).
    int32_t tocReadOffset = 0;
    int32_t transferCounter = 0;
    int32_t informationMode = kCdInfoNone;
    int32_t dataMode = kCdDataNone;
    uint8_t subcodeQ[10] = {};
    int32_t subcodeReadOffset = 0;
    uint8_t fileInformation[12] = {};
    int32_t fileInformationReadOffset = 0;
    CdFifo fifo;
    // The put's filter and the bytes of its count left. Written only on the emulation
    // thread, as dataMode and isPutOutOfRoom, which PutWord reads there without the lock.
    uint32_t putFilter = 0;
    int32_t putBudget = 0;
    // Set when a put found no place for a new sector. Only commands free places, so until the
    // next one every further put word is dropped without looking again.
    bool isPutOutOfRoom = false;
    int32_t actualSize = 0;

    // The TOC as the drive gave it and as the information port serves it.
    CdToc toc;
    uint8_t leadOut[4] = {};
    std::array<uint8_t, 408> tocImage{};

    // The selector.
    std::array<CdFilter, kCdFilterCount> filters{};
    uint32_t deviceConnection = kCdNoConnection;
    std::array<CdPartition, kCdPartitionCount> partitions{};

private:
    void Construct(std::unique_ptr<CdDrive> drive, bool startThread, const CdDiscFiles& files,
                   int imageSwitch, char driveLetter);

    // The reader's turn in progress, if any, ends without a trace: for every command that
    // stops, resets or moves the play.
    void EndReaderTurn() { ++playGeneration; }
    void StoreReportRegisters(uint16_t cr1);
    uint16_t RefreshHirq();
    void SetHirqBits(uint16_t bits) { HIRQ |= bits; }
    void ClearHirqBits(uint16_t bits) { HIRQ &= uint16_t(~bits); }
    void SetHirqBit(int bit, bool isSet) { isSet ? SetHirqBits(HirqMask(bit)) : ClearHirqBits(HirqMask(bit)); }
    uint32_t ReadInformationPort();
    uint32_t ReadDataPort();
    void PositionReply();
    void StatusReply(uint16_t cr2, uint16_t cr3, uint16_t cr4, uint8_t cr1Low = 0);
    // Waits of a command for the reader, bounded, with the port lock released meanwhile.
    template <typename Condition>
    void WaitForReader(Condition isStillWaiting);
    void WaitForAudioToStop();

    // Commands (cd_commands.cpp).
    void GetStatus();
    void GetHardwareInfo();
    void GetToc();
    void GetSessionInfo();
    void InitSystem();
    void EndDataTransfer();
    void PlayDisk();
    void DiskSeek();
    void GetSubcodeQ();
    void SetCDDeviceConnection();
    void GetCDDeviceConnection();
    uint32_t PlayDataByFad(uint32_t startFad);
    void PlayAudioByFad(uint32_t startFad, bool isRepeat);
    void PlayTrack(bool isRepeat);
    uint32_t AudioEndFad(uint32_t fromFad);
    void PlayTail();
    // Buffers (cd_buffers.cpp).
    void SetFilterRange();
    void SetFilterSubheaderConditions();
    void GetFilterSubheaderConditions();
    void SetFilterMode();
    void GetFilterMode();
    void SetFilterConnection();
    void GetFilterConnection();
    void ResetSelector();
    void GetBufferSize();
    void GetSectorNumber();
    void CalculateActualSize();
    void GetActualSize();
    void GetSectorInfo();
    void SetSectorLength();
    void GetSectorData();
    void DeleteSectorData();
    void GetThenDeleteSectorData();
    void PutSectorData();
    void CopySectorData();
    void MoveSectorData();
    void GetCopyError();
    void CopySectors(bool isMove);
    // File service (cd_file_commands.cpp).
    void ChangeDirectory();
    void ReadDirectory();
    void GetFileSystemScope();
    void GetFileInfo();
    void ReadFile();
    void AbortFile();

    struct Command;
    static const Command* FindCommand(uint8_t number);
    void TraceCommand(const Command& command);

    // The command registers as the program wrote them, taken when the command starts.
    struct CommandRegisters {
        uint16_t cr1 = 0, cr2 = 0, cr3 = 0, cr4 = 0;
    };
    CommandRegisters in;
    // Runs the command of `in`, charged the drive requests it made.
    void RunCommand(const Command& command);
    bool IsServedFromHeld(const Command& command);
    void RunHeldCommand();
    FrameBound readerWaits{"CD reader waits", uint32_t(kFrameReaderWaits)};
    FrameBound driveRequests{"CD drive requests", uint32_t(kFrameDriveRequests)};
    CommandRegisters heldCommand;

    std::mutex portLock;
    // Told of each step of the reader, for the commands' waits.
    std::condition_variable readerStep;
    // The lock of the command running, which its waits release.
    std::unique_lock<std::mutex>* commandLock = nullptr;
    uint32_t playGeneration = 0;

    std::unique_ptr<CdRom> rom;
    bool ready = true;
};

// The 16-bit register offsets of the map.
constexpr uint32_t kCdDataPort = 0x18000;
constexpr uint32_t kCdFifoWindowEnd = 0x90000;
constexpr uint32_t kCdHirq = 0x90008;
constexpr uint32_t kCdHirqMask = 0x9000C;
constexpr uint32_t kCdCr1 = 0x90018;
constexpr uint32_t kCdCr2 = 0x9001C;
constexpr uint32_t kCdCr3 = 0x90020;
constexpr uint32_t kCdCr4 = 0x90024;
constexpr uint32_t kCdInformationPort = 0x98000;
