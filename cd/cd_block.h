#pragma once

#include "cd/cd_buffers.h"
#include "cd/cd_drive.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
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
// disc beside it. They share HIRQ, the status, the position and the play flags as single
// atomic words, and the filters, partitions and device connection under the buffer lock.
class CdBlock {
public:
    // Builds the block and opens the CD-ROM access: the image drive for image switch 1 (with
    // `files`), the physical drive of the letter for 0. On failure shows its message and leaves
    // IsReady false; the object stays safe to delete.
    CdBlock(CdHost* host, char driveLetter, int imageSwitch, const CdDiscFiles& files);
    // The same with a drive of the caller's (tests), the reader thread started when asked.
    CdBlock(CdHost* host, std::unique_ptr<CdDrive> drive, bool startThread);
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
    // After each sector the reader delivers.
    void ReportSector();
    void RaiseHirq(int bit);

    // The game's pacing: milliseconds per two sectors, and whether PlayDisk waits for the
    // first sector.
    void SetReadWait(int32_t milliseconds, bool isOneSectorWait);
    void SetFrameRate(float) {}

    // The TOC and position operations the commands and the reader share.
    void RebuildToc();
    uint32_t TrackStartFad(int32_t track);
    int32_t TrackOfFad(uint32_t fad);
    int SeekTrack(int32_t track);
    void EndPlay();
    bool OnDiscInserted();
    bool OnDiscRemoved();

    // The selector (cd_buffers.cpp).
    void DeliverSector(uint32_t filter, uint32_t fad, const uint8_t* data, size_t size);
    bool MatchSubheader(const CdFilter& filter, const uint8_t* data, size_t size) const;
    void PutData(uint32_t filter, uint32_t value);
    int32_t BufferedBytes();
    bool IsBufferFull() { return BufferedBytes() >= kCdBufferFullBytes; }
    // The connected filter's number, or kCdNoConnection.
    uint32_t DeviceConnection();

    void ExecuteCommand();

    // State. The words both threads touch are atomic.
    CdHost* host = nullptr;
    std::atomic<uint16_t> HIRQ{0xFFFF};
    std::atomic<uint16_t> hirqMask{0xFFFF};
    std::atomic<uint16_t> CR1{0x0043}, CR2{0x4442}, CR3{0x4C4F}, CR4{0x434B};
    std::atomic<uint16_t> status{kCdStatusNoDisc};
    std::atomic<int32_t> positionFlags{-1};
    std::atomic<int32_t> positionCtrlAdr{-1};
    std::atomic<int32_t> positionTrack{-1};
    std::atomic<int32_t> positionIndex{-1};
    std::atomic<uint32_t> positionFad{0xFFFFFFFF};
    std::atomic<uint32_t> playStartFad{0};
    std::atomic<uint32_t> playEndFad{0xFFFFFFFF};
    std::atomic<uint16_t> sectorLength{2048};
    std::atomic<bool> isPlayInProgress{false};
    std::atomic<bool> sectorFlag{false};
    std::atomic<bool> dchgState{true};
    std::atomic<bool> scdqState{true};
    std::atomic<bool> bfulState{false};
    std::atomic<bool> isCommandEntry{false};
    std::atomic<bool> isRawMode{false};
    std::atomic<bool> isOneSectorWait{true};

    // Main thread only.
    int32_t tocReadOffset = 0;
    int32_t transferCounter = 0;
    int32_t informationMode = kCdInfoNone;
    int32_t dataMode = kCdDataNone;
    uint8_t subcodeQ[10] = {};
    int32_t subcodeReadOffset = 0;
    uint8_t fileInformation[12] = {};
    int32_t fileInformationReadOffset = 0;
    std::deque<uint8_t> fifo;
    uint32_t putFilter = 0;
    int32_t putBudget = 0;
    int32_t actualSize = 0;

    // Guarded by tocLock: the TOC as the drive gave it and as the information port serves it.
    std::mutex tocLock;
    CdToc toc;
    uint8_t leadOut[4] = {};
    std::array<uint8_t, 408> tocImage{};

    // Guarded by bufferLock.
    std::mutex bufferLock;
    std::array<CdFilter, kCdFilterCount> filters{};
    uint32_t deviceConnection = kCdNoConnection;
    std::array<CdPartition, kCdPartitionCount> partitions{};

private:
    void Construct(std::unique_ptr<CdDrive> drive, bool startThread, const CdDiscFiles& files,
                   int imageSwitch, char driveLetter);
    void StoreReportRegisters(uint16_t cr1);
    uint16_t RefreshHirq();
    void SetHirqBits(uint16_t bits) { HIRQ.fetch_or(bits); }
    void ClearHirqBits(uint16_t bits) { HIRQ.fetch_and(uint16_t(~bits)); }
    void SetHirqBit(int bit, bool isSet) { isSet ? SetHirqBits(HirqMask(bit)) : ClearHirqBits(HirqMask(bit)); }
    uint32_t ReadInformationPort();
    uint32_t ReadDataPort();
    void PositionReply();
    void StatusReply(uint16_t cr2, uint16_t cr3, uint16_t cr4, uint8_t cr1Low = 0);
    uint32_t EntryCount(uint32_t partition);
    // Waits of the main thread for the reader: bounded, and with no lock held.
    template <typename Condition>
    void WaitForReader(Condition isStillWaiting, int sleepMilliseconds);
    void WaitForAudioToStop();
    // Pauses the play and waits for the reader's turn in progress to end, so that a command
    // which moves the position is not followed by the rest of a turn of the old play.
    void EndReaderTurn();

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

    // The command registers as the program wrote them, taken when the command starts (the
    // reader's sector reports may rewrite CR1-CR4 meanwhile).
    struct CommandRegisters {
        uint16_t cr1 = 0, cr2 = 0, cr3 = 0, cr4 = 0;
    };
    CommandRegisters in;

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
