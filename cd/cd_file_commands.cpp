// The file-system commands over the ISO 9660 file service of the CdRom.
#include "cd/cd_block.h"

#include "cd/cd_rom.h"

void CdBlock::ChangeDirectory() {
    // Without drive requests left the directory asked for is the one loaded.
    if (!driveRequests.IsSpent()) rom->LoadDirectory(uint32_t(in.cr3 & 0xFF) << 16 | in.cr4);
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEfls));
}

void CdBlock::ReadDirectory() {
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEfls));
}

void CdBlock::GetFileSystemScope() {
    uint32_t count = 0, flags = 0, first = 0;
    rom->GetFileSystemScope(count, flags, first);
    StatusReply(uint16_t(count), uint16_t(flags), uint16_t(first));
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEfls));
}

// File 0xFFFFFF replies 6 words without filling the buffer.
void CdBlock::GetFileInfo() {
    const uint32_t number = uint32_t(in.cr3 & 0xFF) << 16 | in.cr4;
    if (number == 0xFFFFFF) {
        StatusReply(0x0600, 0, 0);
    } else {
        rom->GetFileInfo(number, fileInformation);
        StatusReply(6, 0, 0);
    }
    fileInformationReadOffset = 0;
    informationMode = kCdInfoFile;
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy));
}

// Reads the whole file (one sector more than its whole sectors) to the connected filter. A
// number without a record starts no read: the play ends where the position is.
void CdBlock::ReadFile() {
    CdDirectoryRecord record;
    const bool hasRecord = rom->GetDirectoryRecord(in.cr4, record);
    status = kCdStatusPaused;
    EndReaderTurn();
    if (hasRecord) {
        positionFad = record.Extent + 150;
        playEndFad = record.Extent + 151 + record.DataLength / sectorLength;
        SeekTrack(TrackOfFad(positionFad));
        positionFlags = 0x80;
        positionFad = record.Extent + 150;
    } else {
        playEndFad = positionFad;
    }
    scdqState = true;
    status = kCdStatusPlaying;
    StoreReportRegisters(0x0380);
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEfls));
    if (hasRecord) rom->Wake();
    else EndPlay();
}

// Any status but 6 and 7 becomes paused, which ends the reader's play loop; the reader's turn
// in progress ends with it.
void CdBlock::AbortFile() {
    if (status != 6 && status != 7) status = kCdStatusPaused;
    EndReaderTurn();
    sectorFlag = false;
    dataMode = kCdDataNone;
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEfls));
}
