#include "cd/cd_rom.h"

#include "cd/cd_block.h"
#include "cd/cd_drive_image.h"
#include "bus/trace.h"
#include "platform/clock.h"
#include "platform/message_box.h"

#include <cstring>

namespace {

constexpr const char* kReadErrorText =
    "Disk reading error occured.\r\nThe disk is either damaged or there's something wrong with "
    "the drive.\r\nInsert another disk and try again.";
constexpr int kIdleWaitMilliseconds = 100;
constexpr int kOtherTurnMilliseconds = 13;
constexpr int kNoConnectionMilliseconds = 15;
constexpr int kBufferWaitMilliseconds = 8;
constexpr int32_t kTurnsPerAudioCheck = 75;

bool IsPlaying(const CdBlock& block) { return (block.status & 0x0F) == kCdStatusPlaying; }

}  // namespace

CdRom::~CdRom() {
    StopThread();
    if (isAudio) StopAudio();
    drive.reset();
}

bool CdRom::Open(CdBlock* cdBlock, bool startThread, char driveLetter, int imageSwitch,
                 const CdDiscFiles& files) {
    block = cdBlock;
    // Only the image drive exists on this platform so far.
    if (imageSwitch != 1) return false;
    auto image = std::make_unique<CdDriveImage>();
    if (!image->Open(driveLetter)) return false;
    if (!image->SetFiles(1, files.toc, files.image)) return false;
    drive = std::move(image);
    return Open(cdBlock, startThread, nullptr, driveLetter);
}

// With a null `newDrive` the drive in place is already open.
bool CdRom::Open(CdBlock* cdBlock, bool startThread, std::unique_ptr<CdDrive> newDrive,
                 char driveLetter) {
    block = cdBlock;
    if (newDrive) {
        if (!newDrive->Open(driveLetter)) return false;
        drive = std::move(newDrive);
    }
    if (!drive) return false;
    if (!startThread) return true;
    isRunning = true;
    if (!thread.Start([this] { return ReaderLoop(); })) {
        isRunning = false;
        ShowMessageBox("Error to Create Thread", "Error");
        return false;
    }
    hasThread = true;
    return true;
}

void CdRom::StopThread() {
    if (!hasThread) return;
    isRunning = false;
    wakeEvent.Set();
    thread.Join();
    hasThread = false;
}

// --- The reader thread -------------------------------------------------------------------

int CdRom::ReaderLoop() {
    isWaiting = false;
    while (isRunning) {
        if (!wakeEvent.Wait(kIdleWaitMilliseconds)) {
            isReading = false;
            if (isAudio && !block->isPlayInProgress) StopAudio();
            PollMedia();
            continue;
        }
        while (BeginTurn() && PlayTurn()) {}
    }
    StopAudio();
    return 0;
}

// The look at the play state and the start of the turn are one step under turnLock, so a
// command that pauses the block under the same lock finds the turn either begun (isReading) or
// never to begin.
bool CdRom::BeginTurn() {
    std::lock_guard lock(turnLock);
    if (!isRunning || !IsPlaying(*block)) return false;
    isReading = true;
    return true;
}

void CdRom::PauseBetweenTurns() {
    std::lock_guard lock(turnLock);
    block->status = kCdStatusPaused;
}

bool CdRom::PlayTurn() {
    bool isStaying = true;
    const bool isDataTurn = block->positionCtrlAdr == kCtrlAdrData &&
                            block->playEndFad > block->positionFad &&
                            block->DeviceConnection() != kCdNoConnection &&
                            !(block->host && block->host->IsInBreak());
    if (isDataTurn) DataTurn();
    else isStaying = OtherTurn();
    isReading = false;
    return isStaying;
}

void CdRom::DataTurn() {
    const int64_t start = PerformanceCounter();
    const bool isRaw = block->isRawMode;
    CdReadRequest request;
    request.Lba = int32_t(block->positionFad - 150);
    int result;
    {
        std::lock_guard lock(driveLock);
        result = drive->ReadSectors(request, isRaw ? 1 : 0);
    }
    if (result == -1) {
        // The disc counts as gone until the drive reports it absent and then present again.
        ShowMessageBox(kReadErrorText, "Fatal Error");
        block->OnDiscRemoved();
        block->status = kCdStatusPaused;
        return;
    }
    if (request.Lba == 0 && block->host) block->host->OnBootHeader(request.Data);

    const uint32_t connection = block->DeviceConnection();
    if (connection == kCdNoConnection) {
        ++block->positionFad;
        SleepMilliseconds(kNoConnectionMilliseconds);
        return;
    }
    block->DeliverSector(connection, block->positionFad, request.Data,
                         size_t(isRaw ? kRawSectorSize : kCookedSectorSize));
    if (block->IsBufferFull()) {
        Trace("Buffer Full!\r\n");
        SleepMilliseconds(0);
        block->bfulState = true;
        block->RaiseHirq(kHirqBful);
        if (block->BufferedBytes() >= kCdBufferWaitBytes && !WaitForBufferSpace()) return;
        if (IsPlaying(*block)) {
            SleepMilliseconds(0);
            ++block->positionFad;
            block->ReportSector();
        }
    } else {
        ++block->positionFad;
        block->ReportSector();
    }
    // Two sectors take at least the game's milliseconds.
    const int64_t elapsed = (PerformanceCounter() - start) / (kPerformanceCounterFrequency / 1000);
    const int32_t wait = millisecondsPerTwoSectors;
    if ((block->positionFad & 1) && elapsed < wait) SleepMilliseconds(int(wait - elapsed));
    if (block->positionFad == block->playEndFad) block->EndPlay();
}

bool CdRom::WaitForBufferSpace() {
    isWaiting = true;
    int32_t buffered = 0;
    do {
        SleepMilliseconds(kBufferWaitMilliseconds);
        block->ReportSector();
        buffered = block->BufferedBytes();
        if (!isRunning) {
            isWaiting = false;
            return false;
        }
    } while (IsPlaying(*block) && buffered >= kCdBufferWaitBytes);
    isWaiting = false;
    return true;
}

// An audio track, the end reached, no device connection or a debugger break: the position
// follows CD audio at about 75 frames a second, and once a second the drive is asked
// whether the audio still plays. False when the play loop ends for want of a disc.
bool CdRom::OtherTurn() {
    block->ReportSector();
    SleepMilliseconds(kOtherTurnMilliseconds);
    if (!isRunning) return true;
    if (isAudio && !block->isPlayInProgress) {
        StopAudio();
        return true;
    }
    ++block->positionFad;
    if (++ticks < kTurnsPerAudioCheck) return true;
    ticks = 0;
    PollMedia();
    if (!hasDisc) return false;
    if (drive->IsAudioPlaying()) return true;
    if (isRepeat) {
        drive->PlayTracks(audioStartTrack, audioEndTrack);
        ticks = 0;
        isAudio = true;
        block->SeekTrack(audioStartTrack);
    } else {
        block->EndPlay();
        isAudio = false;
    }
    return true;
}

// --- Audio and drive forwarding ----------------------------------------------------------

void CdRom::PlayTracks(int32_t first, int32_t end, bool repeat) {
    drive->PlayTracks(first, end);
    isAudio = true;
    isRepeat = repeat;
    audioStartTrack = first;
    audioEndTrack = end;
    ticks = 0;
}

// A repeated range plays again as whole tracks.
void CdRom::PlayRange(uint32_t startFad, uint32_t endFad, bool repeat) {
    drive->PlayRange(startFad, endFad);
    isAudio = true;
    isRepeat = repeat;
    ticks = 0;
    audioStartTrack = block->TrackOfFad(startFad);
    audioEndTrack = block->TrackOfFad(endFad);
}

void CdRom::StopAudio() {
    if (drive) drive->StopAudio();
    isAudio = false;
}

void CdRom::PollMedia() {
    std::lock_guard lock(pollLock);
    const bool isPresent = drive->IsMediaPresent();
    if (isPresent && !hasDisc) {
        hasDisc = block->OnDiscInserted();
        if (hasDisc) LoadVolume();
    } else if (!isPresent && hasDisc) {
        block->OnDiscRemoved();
        hasDisc = false;
    }
}

void CdRom::SetSectorMode(int mode) { drive->SetSectorMode(mode); }

void CdRom::ReadToc(CdToc& toc, uint8_t leadOut[4]) {
    std::lock_guard lock(driveLock);
    drive->ReadToc(toc, leadOut);
}

// --- File service ------------------------------------------------------------------------

// The file service does not look at the read's result: a failed read leaves zeros.
void CdRom::ReadUserData(uint32_t lba, uint8_t* sector) {
    CdReadRequest request;
    request.Lba = int32_t(lba);
    {
        std::lock_guard lock(driveLock);
        drive->ReadSectors(request, 0);
    }
    std::memcpy(sector, request.Data, kIsoSectorSize);
}

void CdRom::LoadVolume() {
    {
        std::lock_guard lock(driveLock);
        rootExtent.reset();
    }
    uint8_t sector[kIsoSectorSize];
    ReadUserData(kIsoVolumeDescriptorLba, sector);
    ReadUserData(PathTableLocation(sector), sector);
    const std::optional<uint32_t> root = RootExtentOfPathTable(sector);
    std::lock_guard lock(driveLock);
    rootExtent = root;
}

void CdRom::LoadDirectory(uint32_t fileNumber) {
    uint32_t start = 0;
    {
        std::lock_guard lock(driveLock);
        if (!rootExtent) return;
        if (fileNumber == 0xFFFFFF) start = *rootExtent;
        else if (fileNumber >= 2 && fileNumber - 2 < directory.size()) start = directory[fileNumber - 2].Extent;
        else return;
    }
    std::vector<CdDirectoryRecord> records =
        ReadDirectoryRecords(start, [this](uint32_t lba, uint8_t* sector) { ReadUserData(lba, sector); });
    std::lock_guard lock(driveLock);
    directory = std::move(records);
}

bool CdRom::GetDirectoryRecord(uint32_t fileNumber, CdDirectoryRecord& record) {
    std::lock_guard lock(driveLock);
    if (fileNumber < 2 || fileNumber - 2 >= directory.size()) return false;
    record = directory[fileNumber - 2];
    Trace("Reading File '%s'\r\n", record.Name);
    return true;
}

bool CdRom::GetFileInfo(uint32_t fileNumber, uint8_t information[12]) {
    CdDirectoryRecord record;
    {
        std::lock_guard lock(driveLock);
        if (fileNumber < 2 || fileNumber - 2 >= directory.size()) return false;
        record = directory[fileNumber - 2];
    }
    const uint32_t fad = record.Extent + 150;
    const uint8_t bytes[12] = {uint8_t(fad >> 24), uint8_t(fad >> 16), uint8_t(fad >> 8), uint8_t(fad),
                               uint8_t(record.DataLength >> 24), uint8_t(record.DataLength >> 16),
                               uint8_t(record.DataLength >> 8), uint8_t(record.DataLength),
                               record.FileUnitSize, record.InterleaveGap, uint8_t(fileNumber),
                               record.Flags};
    std::memcpy(information, bytes, sizeof bytes);
    return true;
}

void CdRom::GetFileSystemScope(uint32_t& count, uint32_t& flags, uint32_t& firstNumber) {
    std::lock_guard lock(driveLock);
    count = uint32_t(directory.size());
    flags = 0x0100;
    firstNumber = 2;
}
