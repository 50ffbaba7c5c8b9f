#include "cd/cd_block.h"

#include "cd/cd_rom.h"
#include "bus/trace.h"
#include "platform/message_box.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kOpenFailureText =
    "CD-ROMライブラリの初期化に失敗しました。\r\n設定が正しいかどうか確認してください";
constexpr uint16_t kSignatureCr1 = 0x0043;
constexpr int32_t kTocImageBytes = 408;
constexpr int32_t kSubcodeBytes = 10;
constexpr int32_t kFileInformationBytes = 12;
constexpr size_t kTocImageTracks = 99;

}  // namespace

CdBlock::CdBlock(CdHost* host, char driveLetter, int imageSwitch, const CdDiscFiles& files)
    : host(host) {
    Construct(nullptr, true, files, imageSwitch, driveLetter);
}

CdBlock::CdBlock(CdHost* host, std::unique_ptr<CdDrive> drive, bool startThread, char driveLetter)
    : host(host) {
    Construct(std::move(drive), startThread, {}, 1, driveLetter);
}

void CdBlock::Construct(std::unique_ptr<CdDrive> drive, bool startThread, const CdDiscFiles& files,
                        int imageSwitch, char driveLetter) {
    driveRequests.resume.Connect<&CdBlock::RunHeldCommand>(*this);
    tocImage.fill(0xFF);
    for (uint32_t n = 0; n < kCdFilterCount; ++n) filters[n].ResetFully(n);
    rom = std::make_unique<CdRom>();
    std::string error;
    const bool isOpen =
        drive ? rom->Open(this, startThread, std::move(drive), driveLetter)
              : rom->Open(this, host ? host->SoundDevice() : nullptr, startThread, driveLetter, imageSwitch, files,
                          &error);
    if (!isOpen) {
        // The box names no file: which one failed, and why, goes first.
        if (!error.empty()) std::fprintf(stderr, "vestrel: %s\n", error.c_str());
        ShowMessageBox(kOpenFailureText, "");
        ready = false;
    }
}

CdBlock::~CdBlock() {
    rom->StopThread();
    rom.reset();
}

// --- Registers -------------------------------------------------------------------------

// The command-entry flag and CR1 are set in one step under the port lock, so a sector report
// either came before them or leaves the command registers alone until CR4 is read.
void CdBlock::WriteRegister(uint32_t offset, uint32_t value, int) {
    if (offset == kCdDataPort) {
        PutWord(value);
        return;
    }
    const uint16_t word = uint16_t(value);
    std::unique_lock lock(portLock);
    switch (offset) {
    case kCdHirq: HIRQ &= word; return;
    case kCdHirqMask: hirqMask = word; return;
    case kCdCr1:
        isCommandEntry = true;
        CR1 = word;
        return;
    case kCdCr2: CR2 = word; return;
    case kCdCr3: CR3 = word; return;
    case kCdCr4:
        CR4 = word;
        commandLock = &lock;
        ExecuteCommand();
        commandLock = nullptr;
        return;
    default:
        Trace("CD : UNKNOWN wrining %X \r\n", offset);
    }
}

// A word written to the data port. Only a put in progress with bytes of its count left takes
// it; the count runs down by four a word, taken or not, and stops at 0. Whether a word can be
// taken (the data mode, the count, a put out of room) is set only by this thread's commands
// and data-port words, never by the reader, so a word that cannot be taken passes without
// the port lock: a DMA into the port writes some 131,000 words a frame, and the lock was most
// of what each of them cost.
void CdBlock::PutWord(uint32_t value) {
    if (dataMode != kCdDataPut || putBudget <= 0) return;
    putBudget -= 4;
    if (isPutOutOfRoom) return;
    std::lock_guard lock(portLock);
    transferCounter += PutData(putFilter, value);
}

uint32_t CdBlock::ReadRegister(uint32_t offset, int size) {
    std::lock_guard lock(portLock);
    if (size == 0 && offset >= kCdDataPort && offset < kCdFifoWindowEnd) {
        const size_t index = offset - kCdDataPort;
        if (index < fifo.Size()) {
            ++transferCounter;
            return fifo.At(index);
        }
        Trace("CD : UNKNOWN Reading at %X.%c val = %08X \r\n", offset, 'b', 0u);
        return 0;
    }
    uint32_t value = 0;
    switch (offset) {
    case kCdDataPort: return ReadDataPort();
    case kCdHirq:
    case kCdHirq + 2: value = RefreshHirq(); break;
    case kCdHirqMask:
    case kCdHirqMask + 2: value = hirqMask; break;
    case kCdCr1:
    case kCdCr1 + 2: value = CR1; break;
    case kCdCr2:
    case kCdCr2 + 2: value = CR2; break;
    case kCdCr3:
    case kCdCr3 + 2: value = CR3; break;
    case kCdCr4:
    case kCdCr4 + 2:
        value = CR4;
        isCommandEntry = false;
        break;
    case kCdInformationPort:
        if (informationMode != kCdInfoToc && informationMode != kCdInfoSubcode &&
            informationMode != kCdInfoFile) {
            Trace("CD : Data Buffer Reading\r\n");
            return 0xFFFFFFFF;
        }
        value = ReadInformationPort();
        break;
    default:
        Trace("CD : UNKNOWN Reading addr %X \r\n", offset);
        return 0;
    }
    return size == 0 ? value >> 8 : value;
}

// BFUL, DCHG and SCDQ follow their states, so a program's clearing write does not stick
// while the state holds.
uint16_t CdBlock::RefreshHirq() {
    SetHirqBit(kHirqBful, bfulState);
    SetHirqBit(kHirqDchg, dchgState);
    SetHirqBit(kHirqScdq, scdqState);
    return HIRQ;
}

// Four bytes from the FIFO's front, big-endian. Fewer than four left come with zeros after
// them.
uint32_t CdBlock::ReadDataPort() {
    if (dataMode != kCdDataGetDelete && dataMode != kCdDataGet) {
        Trace("CD : Invaild Buffer Reading( Mode Error ) \r\n");
        return 0;
    }
    if (fifo.Empty()) return 0;
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | fifo.Take();
    transferCounter += 4;
    if (dataMode == kCdDataGetDelete) bfulState = false;
    return value;
}

uint32_t CdBlock::ReadInformationPort() {
    const auto wordAt = [](const uint8_t* bytes, int32_t offset) {
        return uint32_t(bytes[offset]) << 8 | bytes[offset + 1];
    };
    uint32_t value = 0;
    const auto advance = [&](int32_t& readOffset, int32_t size) {
        readOffset += 2;
        transferCounter += 2;
        if (readOffset < size) return false;
        readOffset = 0;
        informationMode = kCdInfoNone;
        return true;
    };
    switch (informationMode) {
    case kCdInfoToc:
        value = wordAt(tocImage.data(), tocReadOffset);
        advance(tocReadOffset, kTocImageBytes);
        break;
    case kCdInfoSubcode:
        value = wordAt(subcodeQ, subcodeReadOffset);
        if (advance(subcodeReadOffset, kSubcodeBytes)) scdqState = false;
        break;
    default:
        value = wordAt(fileInformation, fileInformationReadOffset);
        Trace("CD : FileInfo Buffer Reading %04X\r\n", value);
        advance(fileInformationReadOffset, kFileInformationBytes);
        break;
    }
    return value;
}

// --- Reports ---------------------------------------------------------------------------

// CR2-CR4 show the position; CR1 is given.
void CdBlock::StoreReportRegisters(uint16_t cr1) {
    CR1 = cr1;
    CR2 = uint16_t(positionCtrlAdr << 8 | (positionTrack & 0xFF));
    CR3 = uint16_t(positionIndex << 8 | ((positionFad >> 16) & 0xFF));
    CR4 = uint16_t(positionFad);
}

// Bit 13 marks the periodic report; only the low four status bits are shown.
static uint16_t PeriodicCr1(uint16_t status, int32_t flags) {
    return uint16_t(0x2000 | (status & 0x0F) << 8 | (flags & 0xFF));
}

void CdBlock::ReportStatus() {
    std::lock_guard lock(portLock);
    if (CR1 == kSignatureCr1 || isCommandEntry || isPlayInProgress) return;
    StoreReportRegisters(PeriodicCr1(status, positionFlags));
    ClearHirqBits(HirqMask(kHirqCsct));
}

void CdBlock::ReportSector() {
    RaiseHirq(kHirqCsct);
    RaiseHirq(kHirqScdq);
    scdqState = true;
    sectorFlag = true;
    if (!isCommandEntry) StoreReportRegisters(PeriodicCr1(status, positionFlags));
    readerStep.notify_all();
}

void CdBlock::RaiseHirq(int bit) {
    SetHirqBits(HirqMask(bit));
    if (host && (hirqMask & HirqMask(bit))) host->SetInterruptStatusBits(1u << (16 + bit));
}

void CdBlock::SetReadWait(int32_t milliseconds, bool oneSectorWait) {
    std::lock_guard lock(portLock);
    rom->SetReadWait(milliseconds);
    isOneSectorWait = oneSectorWait;
}

// --- The reader's port -----------------------------------------------------------------

// A data turn reads the sector at the position while the play's end is ahead, a device
// connection takes sectors and no debugger break holds the machine; any other turn follows
// the position at audio pace.
bool CdBlock::NextTurn(Turn& turn) {
    if (!IsPlaying()) return false;
    turn.isData = positionCtrlAdr == kCtrlAdrData && playEndFad > positionFad &&
                  deviceConnection != kCdNoConnection && !(host && host->IsInBreak());
    turn.isRaw = isRawMode;
    turn.lba = int32_t(positionFad - 150);
    turn.generation = playGeneration;
    return true;
}

CdDelivery CdBlock::DeliverSector(const Turn& turn, const uint8_t* data, size_t size) {
    if (deviceConnection == kCdNoConnection) return CdDelivery::NoConnection;
    return DeliverSector(deviceConnection, uint32_t(turn.lba + 150), data, size);
}

// A command waiting for the reader stops waiting once the reader must wait for room.
void CdBlock::OnBuffersFull() {
    bfulState = true;
    RaiseHirq(kHirqBful);
    readerStep.notify_all();
}

void CdBlock::Advance(bool isReported) {
    ++positionFad;
    if (isReported) ReportSector();
}

void CdBlock::OnReadError() {
    OnDiscRemoved();
    status = kCdStatusPaused;
    readerStep.notify_all();
}

// --- TOC and position ------------------------------------------------------------------

void CdBlock::RebuildToc() {
    rom->ReadToc(toc, leadOut);
    isTocCurrent = true;
    tocImage.fill(0xFF);
    const size_t described = std::min(toc.size(), kTocImageTracks);
    for (size_t i = 0; i < described; ++i) {
        tocImage[4 * i] = toc[i].ctrlAdr;
        std::copy(toc[i].fad, toc[i].fad + 3, &tocImage[4 * i + 1]);
    }
    uint8_t* first = &tocImage[4 * 99];
    first[0] = tocImage[0];
    first[1] = 1;
    first[2] = first[3] = 0;
    uint8_t* last = &tocImage[4 * 100];
    last[0] = 0x01;
    last[1] = uint8_t(std::count_if(toc.begin(), toc.end(), [](const CdTocEntry& entry) {
        return entry.ctrlAdr == kCtrlAdrData || entry.ctrlAdr == kCtrlAdrAudio;
    }));
    last[2] = last[3] = 0;
    std::copy(leadOut, leadOut + 4, &tocImage[4 * 101]);
}

// Track 0 and tracks past the last give the lead-out.
uint32_t CdBlock::TrackStartFad(int32_t track) {
    if (track >= 1 && size_t(track) <= toc.size()) return toc[track - 1].Fad();
    return uint32_t(leadOut[1]) << 16 | uint32_t(leadOut[2]) << 8 | leadOut[3];
}

// The track that holds the FAD: 0 before the first, the last from its start on.
int32_t CdBlock::TrackOfFad(uint32_t fad) {
    int32_t track = 0;
    for (const CdTocEntry& entry : toc) {
        if (entry.Fad() > fad) break;
        ++track;
    }
    return track;
}

// A track past the last is taken as the one before the last; where that gives no track
// (track 0, or a one-track disc) the position goes to track 1.
int CdBlock::SeekTrack(int32_t track) {
    const int32_t count = int32_t(toc.size());
    if (count == 0) return 0;
    if (track > count) track = count - 1;
    if (track < 1) track = 1;
    const CdTocEntry entry = toc[track - 1];
    positionFlags = 0;
    positionCtrlAdr = entry.ctrlAdr;
    positionTrack = track;
    positionIndex = 1;
    positionFad = entry.Fad();
    return 1;
}

void CdBlock::EndPlay() {
    positionFad = playEndFad;
    isPlayInProgress = false;
    status = kCdStatusPaused;
    RaiseHirq(kHirqPend);
    readerStep.notify_all();
}

bool CdBlock::OnDiscInserted() {
    if (CR1 == kSignatureCr1) return false;
    dchgState = false;
    status = kCdStatusDiscAccepted;
    RebuildToc();
    SeekTrack(1);
    // A command being entered keeps its registers.
    if (!isCommandEntry) StoreReportRegisters(uint16_t((status & 0xFF) << 8 | (positionFlags & 0xFF)));
    return true;
}

void CdBlock::OnDiscRemoved() {
    status = kCdStatusNoDisc;
    isTocCurrent = false;
    RaiseHirq(kHirqDchg);
    positionFad = 0xFFFFFFFF;
    positionFlags = 0xFFFF;
    positionCtrlAdr = 0xFFFF;
    positionTrack = 0xFFFF;
    positionIndex = 0xFFFF;
    dchgState = true;
}
