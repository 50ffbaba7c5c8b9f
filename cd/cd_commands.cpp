// The command dispatcher and the drive commands: status, hardware information, TOC,
// sessions, initialisation, end of transfer, play, seek, subcode and the device connection.
#include "cd/cd_block.h"

#include "cd/cd_rom.h"
#include "bus/trace.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

// Says which command registers fill the conversions of a row's trace text. Each value stands for a
// fixed number and order of arguments, so it has to be chosen together with the text.
enum class TraceArguments { None, Plain, Registers, Cr1Low, AllFour, Cr3, ResetSelector, Cr3Cr4 };

// The main thread never waits longer than this for the reader.
constexpr auto kReaderWaitLimit = std::chrono::seconds(2);

}  // namespace

// How a command uses the drive: not at all, or while the frame has drive requests left,
// past them either served from what the block holds or held for the frame change.
enum class DriveUse { None, Held, ServedFromToc, ServedFromDirectory };

// One row of the command table. A null handler marks a command that is only traced. A null trace
// goes with TraceArguments::None, which returns before the text is used.
struct CdBlock::Command {
    uint8_t number;
    void (CdBlock::*handler)();
    const char* trace;
    TraceArguments arguments;
    DriveUse drive = DriveUse::None;
};

// Searches the table from the top and returns a pointer into it, or null for a number without a
// row. The table is static, so the pointer stays valid after the call.
const CdBlock::Command* CdBlock::FindCommand(uint8_t number) {
    using T = TraceArguments;
    // The number of conversions in each text must match its TraceArguments value: one %s for
    // Registers, four %04X for AllFour. The format warnings are switched off around TraceCommand,
    // so the compiler will not report a mismatch.
    static const Command kCommands[] = {
        {0x00, &CdBlock::GetStatus, nullptr, T::None},
        {0x01, &CdBlock::GetHardwareInfo, "CD : GetHardwareInfo\r\n ", T::Plain, DriveUse::Held},
        {0x02, &CdBlock::GetToc, "CD : GetToc\r\n", T::Plain, DriveUse::ServedFromToc},
        {0x03, &CdBlock::GetSessionInfo, "CD : GetSessionInfo No %02X\r\n", T::Cr1Low},
        {0x04, &CdBlock::InitSystem, "CD : InitSystem flg %02X\r\n", T::Cr1Low},
        {0x05, nullptr, "CD : OpenCDTray\r\n", T::Plain},
        {0x06, &CdBlock::EndDataTransfer, nullptr, T::None},
        {0x10, &CdBlock::PlayDisk, "CD : PlayDisk %04X,%04X,%04X,%04X\r\n", T::AllFour, DriveUse::Held},
        {0x11, &CdBlock::DiskSeek, "CD : DiskSeek %s\r\n", T::Registers},
        {0x12, nullptr, "CD : CDScan\r\n", T::Plain},
        {0x20, &CdBlock::GetSubcodeQ, nullptr, T::None},
        {0x30, &CdBlock::SetCDDeviceConnection, "CD : SetCDDeviceConnection %04X\r\n", T::Cr3},
        {0x31, &CdBlock::GetCDDeviceConnection, "CD : GetCDDeviceConnection\r\n", T::Plain},
        {0x32, nullptr, "CD : GetLastBufferDestination\r\n", T::Plain},
        {0x40, &CdBlock::SetFilterRange, "CD : SetFilterRange %s\r\n", T::Registers},
        {0x41, nullptr, "CD : GetFilterRange\r\n", T::Plain},
        {0x42, &CdBlock::SetFilterSubheaderConditions, "CD : SetFilterSubheaderConditions %s\r\n",
         T::Registers},
        {0x43, &CdBlock::GetFilterSubheaderConditions, nullptr, T::None},
        {0x44, &CdBlock::SetFilterMode, "CD : SetFilterMode %s \r\n", T::Registers},
        {0x45, &CdBlock::GetFilterMode, nullptr, T::None},
        {0x46, &CdBlock::SetFilterConnection, "CD : SetFilterConnection %s\r\n", T::Registers},
        {0x47, &CdBlock::GetFilterConnection, "CD : GetFilterConnection\r\n", T::Plain},
        {0x48, &CdBlock::ResetSelector, "CD : ResetSelector flg = %08X, Bufno = %08X\r\n",
         T::ResetSelector},
        {0x50, &CdBlock::GetBufferSize, nullptr, T::None},
        {0x51, &CdBlock::GetSectorNumber, nullptr, T::None},
        {0x52, &CdBlock::CalculateActualSize, nullptr, T::None},
        {0x53, &CdBlock::GetActualSize, nullptr, T::None},
        {0x54, &CdBlock::GetSectorInfo, "CD : GetSectorInfo\r\n", T::Plain},
        {0x55, nullptr, "CD : ExecuteFADsearch\r\n", T::Plain},
        {0x56, nullptr, "CD : GetFADsearchRes\r\n", T::Plain},
        {0x60, &CdBlock::SetSectorLength, nullptr, T::None},
        {0x61, &CdBlock::GetSectorData, nullptr, T::None},
        {0x62, &CdBlock::DeleteSectorData, nullptr, T::None},
        {0x63, &CdBlock::GetThenDeleteSectorData, nullptr, T::None},
        {0x64, &CdBlock::PutSectorData, "CD : PutSectorData\r\n", T::Plain},
        {0x65, &CdBlock::CopySectorData, "CD : CopySectorData\r\n", T::Plain},
        {0x66, &CdBlock::MoveSectorData, "CD : MoveSectorData %s\r\n", T::Registers},
        {0x67, &CdBlock::GetCopyError, "CD : GetCopyError\r\n", T::Plain},
        {0x70, &CdBlock::ChangeDirectory, "CD : ChangeDirectory %04X, %04X\r\n", T::Cr3Cr4,
         DriveUse::ServedFromDirectory},
        {0x71, &CdBlock::ReadDirectory, "CD : ReadDirectory %04X, %04X\r\n", T::Cr3Cr4},
        {0x72, &CdBlock::GetFileSystemScope, "CD : GetFileSystemScope\r\n", T::Plain},
        {0x73, &CdBlock::GetFileInfo, "CD : GetFileInfo  \r\n", T::Plain},
        {0x74, &CdBlock::ReadFile, "CD : ReadFile %04X,%04X,%04X,%04X\r\n", T::AllFour},
        {0x75, &CdBlock::AbortFile, "CD : AbortFile\r\n", T::Plain},
    };
    for (const Command& command : kCommands) {
        if (command.number == number) return &command;
    }
    return nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
void CdBlock::TraceCommand(const Command& command) {
    const char* text = command.trace;
    switch (command.arguments) {
    case TraceArguments::None: return;
    case TraceArguments::Plain: Trace("%s", text); return;
    case TraceArguments::Registers: {
        // The text takes 21 characters, four values of four digits with three commas and a space
        // at either end, plus the terminating zero, so 32 bytes are enough.
        char registers[32];
        std::snprintf(registers, sizeof registers, " %04X,%04X,%04X,%04X ", in.cr1, in.cr2, in.cr3,
                      in.cr4);
        Trace(text, registers);
        return;
    }
    case TraceArguments::Cr1Low: Trace(text, in.cr1 & 0xFF); return;
    case TraceArguments::AllFour: Trace(text, in.cr1, in.cr2, in.cr3, in.cr4); return;
    case TraceArguments::Cr3: Trace(text, in.cr3); return;
    case TraceArguments::ResetSelector: Trace(text, in.cr1 & 0xFF, in.cr3 >> 8); return;
    case TraceArguments::Cr3Cr4: Trace(text, in.cr3, in.cr4); return;
    }
}
#pragma GCC diagnostic pop

// Commands without a handler only trace; numbers without a row trace that they are unknown.
// Neither replies nor sets a HIRQ bit.
void CdBlock::ExecuteCommand() {
    in = {CR1, CR2, CR3, CR4};
    // Cleared ahead of the lookup, so commands that are unknown, only traced or held reset it too.
    isPutOutOfRoom = false;
    // The high byte of CR1 is the command number and the low byte belongs to its arguments: 0x1081
    // selects row 0x10 and leaves 0x81 for PlayDisk.
    const Command* command = FindCommand(uint8_t(in.cr1 >> 8));
    if (!command) {
        Trace("CD : %04X,%04X,%04X,%04X is UNKNOWN COMMAND !!!\r\n", in.cr1, in.cr2, in.cr3, in.cr4);
        return;
    }
    TraceCommand(*command);
    if (!command->handler) return;
    // Only rows with a drive use can be held, and only once the frame's requests are spent. The
    // trace has already been written by then, so RunHeldCommand does not repeat it.
    if (command->drive != DriveUse::None && driveRequests.IsSpent() && !IsServedFromHeld(*command)) {
        // The arguments are kept as a copy because CR1 to CR4 can change before the held command
        // runs. Until then no handler has run, so the command has made no reply.
        heldCommand = in;
        driveRequests.Hold();
        return;
    }
    RunCommand(*command);
}

// Charges the handler by what it really did: the drive's request counter is read before and after,
// and the difference is taken from the frame's allowance.
void CdBlock::RunCommand(const Command& command) {
    const uint64_t before = rom->DriveRequests();
    (this->*command.handler)();
    const uint64_t made = rom->DriveRequests() - before;
    // Limited to what is left, because one handler may make more requests than remain. With 2 left
    // and a counter going from 40 to 43, 2 are taken rather than 3.
    driveRequests.Take(uint32_t(std::min<uint64_t>(made, driveRequests.Left())));
}

// Past the frame's drive requests a command that would read again what the block holds
// replies from it instead: the handlers see no requests left and skip the read.
bool CdBlock::IsServedFromHeld(const Command& command) {
    // DriveUse::Held falls to the default, so such a command always waits once the requests are
    // spent.
    switch (command.drive) {
    case DriveUse::ServedFromToc: return isTocCurrent;
    // The directory's number is 24 bits, its top byte in CR3's low byte: CR3 0x0001 with CR4
    // 0x0002 gives 0x010002.
    case DriveUse::ServedFromDirectory: return rom->IsDirectoryLoaded(uint32_t(in.cr3 & 0xFF) << 16 | in.cr4);
    default: return false;
    }
}

// Lists the two allowances this code spends: WaitForReader draws on readerWaits, RunCommand on
// driveRequests.
void CdBlock::ListFrameBounds(FrameBounds& list) {
    list.Add(readerWaits);
    list.Add(driveRequests);
}

// Runs the command that ExecuteCommand put aside, without testing the allowance again, so it
// cannot be held a second time here. FindCommand cannot return null, as only a command with a row
// and a handler is ever held.
void CdBlock::RunHeldCommand() {
    std::unique_lock lock(portLock);
    in = heldCommand;
    // Lends the lock to WaitForReader, which has to release it while it sleeps. The pointer must
    // be null again before the lock goes out of scope.
    commandLock = &lock;
    RunCommand(*FindCommand(uint8_t(in.cr1 >> 8)));
    commandLock = nullptr;
}

// --- Replies and waits -----------------------------------------------------------------

void CdBlock::PositionReply() {
    StoreReportRegisters(uint16_t((status & 0xFF) << 8 | (positionFlags & 0xFF)));
}

// Writes all four registers itself, so the reply carries the caller's values after the status
// instead of a position report.
void CdBlock::StatusReply(uint16_t cr2, uint16_t cr3, uint16_t cr4, uint8_t cr1Low) {
    CR1 = uint16_t((status & 0xFF) << 8 | cr1Low);
    CR2 = cr2;
    CR3 = cr3;
    CR4 = cr4;
}

// Sleeps until the condition turns false or the time limit passes. It returns at once without a
// lent lock, when there is nothing to wait for, or when the frame's waits are spent. TrySpend has
// to stay the last test, or calls that never sleep would use up the allowance.
template <typename Condition>
void CdBlock::WaitForReader(Condition isStillWaiting) {
    // Only a wait that would block is charged to the frame's waits.
    if (!commandLock || !isStillWaiting() || !readerWaits.TrySpend(1)) return;
    // wait_for releases the lock while it sleeps and tests the condition with the lock held. It
    // returns false only if the condition still holds at the limit, and just those waits are
    // counted.
    if (!readerStep.wait_for(*commandLock, kReaderWaitLimit, [&] { return !isStillWaiting(); })) ++readerWaitsRunOut;
}

// Does not sleep itself: it marks the play as over and has the drive stop its audio. Without audio
// nothing changes, status included, so a caller that needs a certain status must set it
// afterwards.
void CdBlock::WaitForAudioToStop() {
    if (!rom->IsAudio()) return;
    isPlayInProgress = false;
    status = kCdStatusPaused;
    rom->StopAudio();
}

// --- Commands --------------------------------------------------------------------------

void CdBlock::GetStatus() {
    SetHirqBits(HirqMask(kHirqCmok));
    StoreReportRegisters(uint16_t((status & 0x0F) << 8 | (positionFlags & 0xFF)));
    // The report above still shows code 0; the change to paused is seen from the next report on.
    if ((status & 0x0F) == 0) status = kCdStatusPaused;
}

void CdBlock::GetHardwareInfo() {
    rom->PollMedia();
    StatusReply(0x0001, 0, 0x0400);
    SetHirqBits(HirqMask(kHirqCmok));
}

// The reply is stored before the status changes, so it shows the status the command found, and
// paused appears in later reports.
void CdBlock::GetToc() {
    StatusReply(0x00CC, 0, 0);
    // With the requests spent, ExecuteCommand lets this command through only if the table of
    // contents is current, so skipping the rebuild leaves valid data to read.
    if (!driveRequests.IsSpent()) RebuildToc();
    tocReadOffset = 0;
    informationMode = kCdInfoToc;
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy));
    status = kCdStatusPaused;
    EndReaderTurn();
}

void CdBlock::GetSessionInfo() {
    const uint8_t session = in.cr1 & 0xFF;
    uint16_t cr3 = 0xFFFF, cr4 = 0xFFFF;
    // Session 0 answers with the four lead-out bytes, two to a register: 01 04 2B 3C become CR3
    // 0x0104 and CR4 0x2B3C. Session 1 has a fixed answer, and any other number leaves both at
    // 0xFFFF.
    if (session == 0) {
        cr3 = uint16_t(leadOut[0] << 8 | leadOut[1]);
        cr4 = uint16_t(leadOut[2] << 8 | leadOut[3]);
    } else if (session == 1) {
        cr3 = 0x0100;
        cr4 = 0;
    }
    status = kCdStatusPaused;
    EndReaderTurn();
    CR1 = 0x0100;
    CR2 = 0;
    CR3 = cr3;
    CR4 = cr4;
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::InitSystem() {
    const uint16_t code = status & 0x0F;
    // Status codes 6 and 7 outlast this block, together with both flags. The audio stop further
    // down can still set the status to paused.
    if (code != 6 && code != 7) {
        sectorFlag = false;
        status = kCdStatusPaused;
        scdqState = true;
    }
    ClearHirqBits(HirqMask(kHirqDrdy) | HirqMask(kHirqBful) | HirqMask(kHirqPend));
    // These three bits are written from their stored states rather than simply cleared, so
    // sectorFlag and scdqState must have their new values by now.
    SetHirqBit(kHirqCsct, sectorFlag);
    SetHirqBit(kHirqDchg, dchgState);
    SetHirqBit(kHirqScdq, scdqState);
    isPlayInProgress = false;
    EndReaderTurn();
    bfulState = false;
    std::fill(std::begin(subcodeQ), std::end(subcodeQ), 0);
    for (CdPartition& partition : partitions) partition.clear();
    WaitForAudioToStop();
    // 0 is a filter number here, not the absence of one: kCdNoConnection stands for that.
    deviceConnection = 0;
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
    PositionReply();
}

// Reports the finished transfer in words as a 24-bit number, the top byte in CR1 and the rest in
// CR2. A counter of 200,000 bytes is 100,000 words, 0x0186A0, giving 0x01 and 0x86A0. With nothing
// transferred the number is 0xFFFFFF.
void CdBlock::EndDataTransfer() {
    const int32_t words = transferCounter / 2;
    const uint16_t code = uint16_t((status & 0xFF) << 8);
    if (transferCounter != 0) {
        CR1 = uint16_t(code | ((words >> 16) & 0xFF));
        CR2 = uint16_t(words);
    } else {
        CR1 = uint16_t(code | 0xFF);
        CR2 = 0xFFFF;
    }
    CR3 = 0;
    CR4 = 0;
    SetHirqBits(HirqMask(kHirqCmok) | (dataMode == kCdDataPut ? HirqMask(kHirqEhst) : 0));
    // Cleared after the reply, so ending again without a new transfer reports 0xFFFFFF.
    transferCounter = 0;
}

// The end of an audio play: kept (0xFF, 0xFFFF), the lead-out (0, 0), a length from
// `fromFad` (bit 7 of CR3's low byte) or the start of the track after CR4's high byte.
uint32_t CdBlock::AudioEndFad(uint32_t fromFad) {
    const uint8_t end = in.cr3 & 0xFF;
    // Must be tested first: 0xFF also has bit 7 set and would otherwise be taken for a length of
    // 0xFFFFF.
    if (end == 0xFF && in.cr4 == 0xFFFF) return playEndFad;
    if (end == 0 && in.cr4 == 0) return TrackStartFad(0);
    // The length has 20 bits. From FAD 1000, a low byte of 0x80 in CR3 with CR4 0x0096 ends at
    // 1150.
    if (end & 0x80) return fromFad + (uint32_t(in.cr3 & 0x0F) << 16 | in.cr4);
    return TrackStartFad((in.cr4 >> 8) + 1);
}

void CdBlock::PlayDisk() {
    const uint8_t start = in.cr1 & 0xFF;
    const uint8_t mode = in.cr3 >> 8;
    const uint8_t end = in.cr3 & 0xFF;
    // Bit 15 is left out because PlayTrack reads it as the request to keep the position: a high
    // byte of 0x80 alone does not repeat, 0x81 does.
    const bool isRepeat = (in.cr3 & 0x7F00) != 0;
    std::optional<uint32_t> firstDataFad;
    WaitForAudioToStop();
    // CR3 0xFFFF also gives a mode of 0xFF, so the resume form has to be excluded from the
    // end-only forms below.
    const bool isResume = in.cr2 == 0xFFFF && in.cr3 == 0xFFFF && in.cr4 == 0xFFFF;
    // A play that starts anew first ends the one in progress; the forms that only set the
    // end leave the status alone, so a play in progress goes on to its new end.
    const bool isEndOnly = !isResume && ((start == 0 && in.cr2 == 0) || ((start & 0x80) && mode == 0xFF));
    if (!isResume && !isEndOnly) {
        status = kCdStatusPaused;
        EndReaderTurn();
    }

    if (isResume) {
        if (positionCtrlAdr != kCtrlAdrData) {
            // Any audio was stopped above, so this starts it again from the current position
            // towards the end already set.
            rom->PlayRange(positionFad, playEndFad, true);
            isPlayInProgress = true;
            status = kCdStatusPlaying;
        }
    } else if (start == 0 && in.cr2 == 0) {
        // The end has to be worked out before SeekTrack moves the position, since a length counts
        // from where the drive is now: position 1000 and length 0x10 give 1016. 0xFFFFFFFF means
        // no end.
        if (end == 0 && in.cr4 == 0) playEndFad = 0xFFFFFFFF;
        else if (end & 0x80) playEndFad = positionFad + (uint32_t(in.cr3 & 0x0F) << 16 | in.cr4);
        else playEndFad = TrackStartFad((in.cr4 >> 8) + 1);
        EndReaderTurn();  // the position moves
        SeekTrack(1);
        PositionReply();
        SetHirqBits(HirqMask(kHirqCmok));
        return;
    } else if (start & 0x80) {
        if (mode == 0xFF) {
            // The length counts from where the play began, not from where it has got to: a start
            // of 150 and a length of 100 give 250.
            playEndFad = playStartFad + (uint32_t(in.cr3 & 0x0F) << 16 | in.cr4);
            SetHirqBits(HirqMask(kHirqCmok));
            return;
        }
        // The FAD has 20 bits, the upper four from CR1: 0x1081 with CR2 0x0096 is 0x10096, or
        // 65,686.
        const uint32_t fad = uint32_t(in.cr1 & 0x0F) << 16 | in.cr2;
        // Comes before the test of positionCtrlAdr, which has to describe the track being played,
        // not the previous one.
        SeekTrack(TrackOfFad(fad));
        if (positionCtrlAdr == kCtrlAdrData) firstDataFad = PlayDataByFad(fad);
        else PlayAudioByFad(fad, isRepeat);
    } else {
        PlayTrack(isRepeat);
    }
    // The reply, with PEND cleared, is made before the reader starts: a short play can end and
    // raise PEND before this thread runs again, and that PEND must not be lost.
    PlayTail();
    rom->Wake();
    // The program may look at the buffers right after the command: let the first sector in.
    // Buffers the reader must wait on are the program's to empty, which it cannot do while the
    // command runs: then the reply stands as made (the play in progress) and the command ends
    // at once, whether they are full now or fill on the way.
    if (firstDataFad && isOneSectorWait && *firstDataFad != playEndFad) {
        const uint32_t first = *firstDataFad;
        WaitForReader([this, first] {
            // Read once, so that both comparisons see the same position. From a first FAD of 150
            // the wait is over at 152, or earlier at the play's end, when the play stops or when
            // room runs short.
            const uint32_t at = positionFad;
            return !(at > first + 1 || at == playEndFad) && IsPlaying() && !IsShortOfRoom();
        });
    }
}

// Sets up the play of the data track from `fad`; returns the first FAD it reads.
uint32_t CdBlock::PlayDataByFad(uint32_t fad) {
    const uint8_t start = in.cr1 & 0xFF;
    isRawMode = positionTrack != 1;
    // 0xFF with 0xFFFF keeps the current position, and the recorded start of the play stays as it
    // was with it.
    if (!(start == 0xFF && in.cr2 == 0xFFFF)) {
        positionFad = fad;
        playStartFad = fad;
    }
    if (!(in.cr3 == 0x00FF && in.cr4 == 0xFFFF))
        playEndFad = positionFad + (uint32_t(in.cr3 & 0x0F) << 16 | in.cr4);
    Trace("cd : Get Cddata %08X to %08X\r\n", positionFad, playEndFad);
    // Saved because SeekTrack moves positionFad; it is put back below before the status turns to
    // playing.
    const uint32_t first = positionFad;
    SeekTrack(TrackOfFad(first));
    isPlayInProgress = true;
    positionFad = first;
    status = kCdStatusPlaying;
    return first;
}

void CdBlock::PlayAudioByFad(uint32_t fad, bool isRepeat) {
    if (!((in.cr1 & 0xFF) == 0xFF && in.cr2 == 0xFFFF)) positionFad = fad;
    // Follows the update of positionFad because an end given as a length counts from it.
    playEndFad = AudioEndFad(positionFad);
    rom->PlayRange(positionFad, playEndFad, isRepeat);
    isPlayInProgress = true;
    status = kCdStatusPlaying;
}

void CdBlock::PlayTrack(bool isRepeat) {
    const int32_t track = in.cr2 >> 8;
    const uint8_t end = in.cr3 & 0xFF;
    if (in.cr3 & 0x8000) {
        // Resume: a position inside the new range stays where it was.
        const uint32_t previous = positionFad;
        const uint32_t trackStart = TrackStartFad(track);
        // The end below is counted from the track's start, not from the old position. With a start
        // of 10,000 and a length of 500, an old position of 10,200 is kept and plays on to 10,500,
        // while 10,600 goes back to 10,000.
        positionFad = trackStart;
        playEndFad = AudioEndFad(trackStart);
        if (!(trackStart <= previous && previous <= playEndFad)) {
            SeekTrack(track);
            positionFad = trackStart;
        } else {
            positionFad = previous;
        }
        rom->PlayRange(positionFad, playEndFad, isRepeat);
    } else {
        SeekTrack(track);
        int32_t endTrack = 0;
        if (end == 0 && in.cr4 == 0) {
            playEndFad = 0xFFFFFFFF;
        } else if (!(end & 0x80)) {
            // The play stops at the start of endTrack, so the last track wanted needs one added:
            // CR4 0x0300 plays through track 3. An endTrack of 0 plays to the end of the disc.
            endTrack = (in.cr4 >> 8) + 1;
            playEndFad = TrackStartFad(endTrack);
        }
        PositionReply();
        rom->PlayTracks(positionTrack & 0xFF, endTrack, isRepeat);
    }
    isPlayInProgress = true;
    status = kCdStatusPlaying;
}

// The common finish of the forms that start or resume a play; those that only set the end return
// before it. The status must already be final, as it goes into the reply.
void CdBlock::PlayTail() {
    positionFlags = 0x80;
    scdqState = true;
    ClearHirqBits(HirqMask(kHirqPend));
    SetHirqBits(HirqMask(kHirqCmok));
    StoreReportRegisters(uint16_t((status & 0xFF) << 8 | 0x80));
}

void CdBlock::DiskSeek() {
    SetHirqBits(HirqMask(kHirqCmok));
    isPlayInProgress = false;
    status = kCdStatusPaused;
    EndReaderTurn();
    WaitForAudioToStop();

    const uint8_t start = in.cr1 & 0xFF;
    // The special forms are tested before the general ones: 0 with CR2 0 would otherwise be a seek
    // to track 0, and 0xFF with 0xFFFF a seek to FAD 0xFFFFF.
    if (start == 0 && in.cr2 == 0) {
        status = kCdStatusStandby;
        positionFlags = -1;
        positionCtrlAdr = -1;
        // With the track at -1, GetSubcodeQ finds no entry and leaves its bytes unchanged.
        positionTrack = -1;
        positionIndex = -1;
        positionFad = 0xFFFFFFFF;
        CR1 = 0x02FF;
        CR2 = CR3 = CR4 = 0xFFFF;
    } else if (start == 0xFF && in.cr2 == 0xFFFF) {
        status = kCdStatusPaused;
        StoreReportRegisters(uint16_t(0x0100 | (positionFlags & 0xFF)));
    } else if (start & 0x80) {
        const uint32_t fad = uint32_t(in.cr1 & 0x0F) << 16 | in.cr2;
        SeekTrack(TrackOfFad(fad));
        // Set after SeekTrack, which moves the position itself, so that the exact FAD asked for
        // remains.
        positionFad = fad;
        PositionReply();
    } else if (start == 0) {
        status = kCdStatusPaused;
        SeekTrack(in.cr2 >> 8);
        PositionReply();
    }
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::GetSubcodeQ() {
    if (in.cr2 != 0) return;
    {
        const int32_t track = positionTrack;
        // Tracks count from 1 and the entries from 0. Outside the table the bytes of the last
        // successful call are kept and returned again.
        if (track >= 1 && size_t(track) <= toc.size()) {
            const CdTocEntry& entry = toc[track - 1];
            const uint32_t fad = positionFad;
            // The distance from the track's start, stored below as three bytes: FAD 1000 in a
            // track starting at 150 gives 850, the bytes 00 03 52.
            const uint32_t relative = fad - entry.Fad();
            const uint8_t bytes[10] = {entry.ctrlAdr, uint8_t(track), uint8_t(positionIndex),
                                       uint8_t(relative >> 16), uint8_t(relative >> 8),
                                       uint8_t(relative), 0, uint8_t(fad >> 16), uint8_t(fad >> 8),
                                       uint8_t(fad)};
            std::copy(bytes, bytes + 10, subcodeQ);
        }
    }
    informationMode = kCdInfoSubcode;
    subcodeReadOffset = 0;
    scdqState = false;
    // Five words are the ten bytes built above, so the two must change together.
    StatusReply(5, 0, 0);
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy));
}

void CdBlock::SetCDDeviceConnection() {
    const uint32_t filter = in.cr3 >> 8;
    // A number that is not a filter's disconnects the drive instead of keeping the old connection.
    deviceConnection = IsCdFilterNumber(filter) ? filter : kCdNoConnection;
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::GetCDDeviceConnection() {
    const uint32_t filter = deviceConnection;
    // The filter goes back in the high byte of CR3, where SetCDDeviceConnection takes it from:
    // filter 5 is 0x0500 both ways.
    StatusReply(0, uint16_t((filter & 0xFF) << 8), 0);
    SetHirqBits(HirqMask(kHirqCmok));
}
