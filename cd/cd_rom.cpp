#include "cd/cd_rom.h"

#include "cd/cd_block.h"
#include "cd/cd_drive_image.h"
#include "cd/cd_drive_physical.h"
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

}  // namespace

CdRom::~CdRom() {
    StopThread();
    if (isAudio) StopAudio();
    drive.reset();
}

bool CdRom::Open(CdReaderPort* readerPort, AudioDevice* sound, bool startThread, char driveLetter,
                 int imageSwitch, const CdDiscFiles& files, std::string* error) {
    port = readerPort;
    if (imageSwitch == 0) return Open(readerPort, startThread, std::make_unique<CdDriveIoctl>(), driveLetter);
    if (imageSwitch != 1) return false;
    auto image = std::make_unique<CdDriveImage>();
    if (!image->Open(driveLetter)) return false;
    if (!image->SetFiles(1, files.toc, files.image, error)) return false;
    image->SetSoundDevice(sound);
    drive = std::move(image);
    return Open(readerPort, startThread, nullptr, driveLetter);
}

// With a null `newDrive` the drive in place is already open.
bool CdRom::Open(CdReaderPort* readerPort, bool startThread, std::unique_ptr<CdDrive> newDrive,
                 char driveLetter) {
    port = readerPort;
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
    while (isRunning) {
        if (!wakeEvent.Wait(kIdleWaitMilliseconds)) {
            std::lock_guard lock(port->Lock());
            if (isAudio && !port->IsPlayInProgress()) StopAudio();
            PollMedia();
            continue;
        }
        while (PlayTurn()) {}
    }
    std::lock_guard lock(port->Lock());
    StopAudio();
    return 0;
}

bool CdRom::PlayTurn() {
    CdReaderPort::Turn turn;
    {
        std::lock_guard lock(port->Lock());
        if (!isRunning || !port->NextTurn(turn)) return false;
        if (!turn.isData) port->ReportSector();
    }
    if (!turn.isData) return OtherTurn(turn);
    DataTurn(turn);
    return true;
}

void CdRom::DataTurn(const CdReaderPort::Turn& turn) {
    const int64_t start = PerformanceCounter();
    CdReadRequest request;
    request.Lba = turn.lba;
    int result;
    // Every byte the drive read goes to the buffers: the raw sector, or the cooked sector of
    // the drive's mode.
    int32_t size;
    {
        std::lock_guard lock(driveLock);
        size = turn.isRaw ? kRawSectorSize : sectorSize;
        result = drive->ReadSectors(request, turn.isRaw ? 1 : 0);
    }
    if (result == -1) {
        {
            std::lock_guard lock(port->Lock());
            if (!port->IsCurrent(turn)) return;
        }
        // The disc counts as gone until the drive reports it absent and then present again.
        ShowMessageBox(kReadErrorText, "Fatal Error");
        std::lock_guard lock(port->Lock());
        port->OnReadError();
        return;
    }
    // The boot header is the user data of the sector, at whatever length it was read.
    if (request.Lba == 0) port->OnBootHeader(request.Data + UserDataOffsetOfSectorSize(size));

    std::unique_lock lock(port->Lock());
    if (!port->IsCurrent(turn)) return;
    const CdDelivery delivery = port->DeliverSector(turn, request.Data, size_t(size));
    if (delivery == CdDelivery::NoConnection) {
        port->Advance(false);
        lock.unlock();
        SleepMilliseconds(kNoConnectionMilliseconds);
        return;
    }
    if (delivery == CdDelivery::NoRoom) {
        // Copies or puts took every place: the position stays, and the sector is read again
        // once the program has made room.
        port->OnBuffersFull();
        lock.unlock();
        WaitForBufferSpace(turn);
        return;
    }
    if (port->IsBufferFull()) {
        Trace("Buffer Full!\r\n");
        port->OnBuffersFull();
        if (port->IsShortOfRoom()) {
            lock.unlock();
            if (!WaitForBufferSpace(turn)) return;
            lock.lock();
            if (!port->IsCurrent(turn)) return;
        }
        if (port->IsPlaying()) port->Advance(true);
    } else {
        port->Advance(true);
    }
    // Two sectors take at least the game's milliseconds.
    const bool isSecondOfPair = port->PositionFad() & 1;
    const int32_t wait = millisecondsPerTwoSectors;
    lock.unlock();
    const int64_t elapsed = (PerformanceCounter() - start) / (kPerformanceCounterFrequency / 1000);
    if (isSecondOfPair && elapsed < wait) SleepMilliseconds(int(wait - elapsed));
    lock.lock();
    if (port->IsCurrent(turn) && port->IsAtPlayEnd()) port->EndPlay();
}

bool CdRom::WaitForBufferSpace(const CdReaderPort::Turn& turn) {
    {
        std::lock_guard lock(port->Lock());
        isWaiting = true;
    }
    bool isStaying = true;
    for (;;) {
        SleepMilliseconds(kBufferWaitMilliseconds);
        std::lock_guard lock(port->Lock());
        if (!isRunning || !port->IsCurrent(turn)) {
            isStaying = false;
            break;
        }
        port->ReportSector();
        if (!(port->IsPlaying() && port->IsShortOfRoom())) break;
    }
    std::lock_guard lock(port->Lock());
    isWaiting = false;
    return isStaying;
}

// An audio track, the end reached, no device connection or a debugger break: the position
// follows CD audio at about 75 frames a second, and once a second the drive is asked
// whether the audio still plays. False when the play loop ends for want of a disc.
bool CdRom::OtherTurn(const CdReaderPort::Turn& turn) {
    SleepMilliseconds(kOtherTurnMilliseconds);
    if (!isRunning) return true;
    std::lock_guard lock(port->Lock());
    if (!port->IsCurrent(turn)) return true;
    if (isAudio && !port->IsPlayInProgress()) {
        StopAudio();
        return true;
    }
    port->Advance(false);
    if (++ticks < kTurnsPerAudioCheck) return true;
    ticks = 0;
    PollMedia();
    if (!hasDisc) return false;
    if (drive->IsAudioPlaying()) return true;
    if (isRepeat) {
        drive->PlayTracks(audioStartTrack, audioEndTrack);
        ticks = 0;
        isAudio = true;
        port->SeekTrack(audioStartTrack);
    } else {
        port->EndPlay();
        isAudio = false;
    }
    return true;
}

// --- Audio and drive forwarding ----------------------------------------------------------

void CdRom::PlayTracks(int32_t first, int32_t end, bool repeat) {
    ++driveRequests;
    drive->PlayTracks(first, end);
    isAudio = true;
    isRepeat = repeat;
    audioStartTrack = first;
    audioEndTrack = end;
    ticks = 0;
}

// A repeated range plays again as whole tracks: from the start of the track that holds its
// first frame to the start of the track after the one that holds its last (the end FAD is
// the first frame not played), so a range to the lead-out repeats to the lead-out.
void CdRom::PlayRange(uint32_t startFad, uint32_t endFad, bool repeat) {
    ++driveRequests;
    drive->PlayRange(startFad, endFad);
    isAudio = true;
    isRepeat = repeat;
    ticks = 0;
    audioStartTrack = port->TrackOfFad(startFad);
    audioEndTrack = port->TrackOfFad(endFad - 1) + 1;
}

void CdRom::StopAudio() {
    if (drive) drive->StopAudio();
    isAudio = false;
}

void CdRom::PollMedia() {
    ++driveRequests;
    const bool isPresent = drive->IsMediaPresent();
    if (isPresent && !hasDisc) {
        hasDisc = port->OnDiscInserted();
        if (hasDisc) LoadVolume();
    } else if (!isPresent && hasDisc) {
        port->OnDiscRemoved();
        hasDisc = false;
        directoryExtent.reset();
    }
}

void CdRom::SetSectorMode(int mode) {
    std::lock_guard lock(driveLock);
    drive->SetSectorMode(mode);
    if (mode < 0 || mode > 3) return;
    sectorMode = mode;
    SetSectorSizeOfMode(mode, sectorSize);
}

void CdRom::ReadToc(CdToc& toc, uint8_t leadOut[4]) {
    ++driveRequests;
    std::lock_guard lock(driveLock);
    drive->ReadToc(toc, leadOut);
}

// --- File service ------------------------------------------------------------------------

// A failed read leaves zeros; only the directory walk looks at the result, to stop where the
// disc ends. It reads the 2,048 bytes of user data whatever sector length the program chose.
bool CdRom::ReadUserData(uint32_t lba, uint8_t* sector) {
    CdReadRequest request;
    request.Lba = int32_t(lba);
    ++driveRequests;
    int result;
    {
        std::lock_guard lock(driveLock);
        if (sectorMode != 0) drive->SetSectorMode(0);
        result = drive->ReadSectors(request, 0);
        if (sectorMode != 0) drive->SetSectorMode(sectorMode);
    }
    std::memcpy(sector, request.Data, kIsoSectorSize);
    return result != -1;
}

void CdRom::LoadVolume() {
    rootExtent.reset();
    directoryExtent.reset();
    uint8_t sector[kIsoSectorSize];
    ReadUserData(kIsoVolumeDescriptorLba, sector);
    ReadUserData(PathTableLocation(sector), sector);
    rootExtent = RootExtentOfPathTable(sector);
}

std::optional<uint32_t> CdRom::DirectoryExtent(uint32_t fileNumber) const {
    if (!rootExtent) return std::nullopt;
    if (fileNumber == 0xFFFFFF) return *rootExtent;
    if (fileNumber >= 2 && fileNumber - 2 < directory.size()) return directory[fileNumber - 2].Extent;
    return std::nullopt;
}

void CdRom::LoadDirectory(uint32_t fileNumber) {
    const std::optional<uint32_t> start = DirectoryExtent(fileNumber);
    if (!start) return;
    directory = ReadDirectoryRecords(*start, [this](uint32_t lba, uint8_t* sector) { return ReadUserData(lba, sector); });
    directoryExtent = start;
}

// A number that names no directory changes nothing, as loading it would.
bool CdRom::IsDirectoryLoaded(uint32_t fileNumber) const {
    const std::optional<uint32_t> start = DirectoryExtent(fileNumber);
    return !start || start == directoryExtent;
}

bool CdRom::GetDirectoryRecord(uint32_t fileNumber, CdDirectoryRecord& record) {
    if (fileNumber < 2 || fileNumber - 2 >= directory.size()) return false;
    record = directory[fileNumber - 2];
    Trace("Reading File '%s'\r\n", record.Name);
    return true;
}

bool CdRom::GetFileInfo(uint32_t fileNumber, uint8_t information[12]) {
    if (fileNumber < 2 || fileNumber - 2 >= directory.size()) return false;
    const CdDirectoryRecord& record = directory[fileNumber - 2];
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
    count = uint32_t(directory.size());
    flags = 0x0100;
    firstNumber = 2;
}
