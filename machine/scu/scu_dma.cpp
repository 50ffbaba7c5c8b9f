#include "machine/scu/scu.h"

#include "bus/system_bus.h"

#include <algorithm>

namespace {

constexpr uint32_t kLevelEnabled = 1u << 8;
constexpr uint32_t kStartBit = 1u << 0;
constexpr uint32_t kStartFactorMask = 7;
constexpr uint32_t kStartFactorStartBit = 7;
constexpr uint32_t kKeepWriteAddress = 1u << 8;
constexpr uint32_t kKeepReadAddress = 1u << 16;
constexpr uint32_t kIndirectMode = 1u << 24;
constexpr uint32_t kReadStepBit = 1u << 8;
constexpr uint32_t kLastEntry = 1u << 31;
constexpr uint32_t kIndirectEntryBytes = 12;  // count, write address, read address

// The interrupt source whose status bit starts a level, by start factor 0-6.
constexpr int kFactorSources[7] = {kScuVBlankIn, kScuVBlankOut, kScuHBlankIn, kScuTimer0,
                                   kScuTimer1,   kScuSoundRequest, kScuSpriteEnd};

// Write-address step in bytes per 32-bit unit, by DxAD bits 0-2 (settings 1 and 2 both give 4).
constexpr uint32_t kWriteSteps[8] = {0, 4, 4, 8, 16, 32, 64, 128};

// The direct byte count is as wide as the level's count register; 0 stands for the maximum.
uint32_t DirectCountMask(const ScuDmaLevel& level) {
    return level.levelNumber == 0 ? 0xFFFFF : 0xFFF;
}
uint32_t DirectCountOfZero(const ScuDmaLevel& level) {
    return level.levelNumber == 0 ? 0x100000 : 0x1000;
}
// A table entry's count is taken to the widest count register (20 bits) on every level;
// 0 copies 64 KB.
constexpr uint32_t kEntryCountMask = 0xFFFFF;
constexpr uint32_t kEntryCountOfZero = 0x10000;

// Both of the level's DSTA bits show the transfer in progress while it waits.
uint32_t DstaBits(const ScuDmaLevel& level) { return (1u << level.statusBit) | (1u << (level.statusBit - 1)); }

}  // namespace

void Scu::CheckDmaStart(ScuDmaLevel& level) {
    if (!(level.enable & kLevelEnabled) || level.isBusy) return;
    const uint32_t factor = level.mode & kStartFactorMask;
    const bool isIndirect = level.mode & kIndirectMode;
    const bool startedByFactor = factor != kStartFactorStartBit;
    if (startedByFactor) {
        // Only the status word is looked at, not which source is being delivered.
        const uint32_t bit = 1u << kFactorSources[factor];
        if (!(InterruptStatus() & bit)) return;
        if (isIndirect && (IMS & bit)) return;
    } else if (!(level.enable & kStartBit)) {
        return;
    }
    if (isIndirect) RunIndirectDma(level, startedByFactor);
    else RunDirectDma(level, startedByFactor);
}

void Scu::RunDirectDma(ScuDmaLevel& level, bool startedByFactor) {
    uint32_t count = level.count & DirectCountMask(level);
    if (count == 0) {
        count = DirectCountOfZero(level);
        level.count = count;
    }
    level.isBusy = true;
    level.progress = {};
    level.progress.startedByFactor = startedByFactor;
    level.progress.readAddress = level.readAddress;
    level.progress.writeAddress = level.writeAddress;
    level.progress.bytesLeft = count;
    if (ContinueDirectDma(level)) FinishDma(level);
    else HoldDma(level);
}

bool Scu::ContinueDirectDma(ScuDmaLevel& level) {
    ScuDmaLevel::Progress& at = level.progress;
    at.bytesLeft -= CopyByUnits(at.readAddress, at.writeAddress, at.bytesLeft, level.addSetting);
    if (at.bytesLeft != 0) return false;
    if (level.mode & kKeepReadAddress) level.readAddress = at.readAddress;
    if (level.mode & kKeepWriteAddress) level.writeAddress = at.writeAddress;
    return true;
}

void Scu::RunIndirectDma(ScuDmaLevel& level, bool startedByFactor) {
    level.isBusy = true;
    level.progress = {};
    level.progress.isIndirect = true;
    level.progress.startedByFactor = startedByFactor;
    level.progress.tableAddress = level.progress.entryAddress = level.writeAddress;
    level.progress.tableBytesLeft = kIndirectDmaMaximumBytes;
    if (ContinueIndirectDma(level)) FinishDma(level);
    else HoldDma(level);
}

bool Scu::ContinueIndirectDma(ScuDmaLevel& level) {
    ScuDmaLevel::Progress& at = level.progress;
    // A table whose end mark is missing stops after a bounded number of entries and bytes.
    // Reading an entry is 12 bytes of the frame's bound, so a table restarted again and again
    // walks no further than its copies copy.
    for (;;) {
        if (at.bytesLeft != 0) {
            at.bytesLeft -= CopyByUnits(at.readAddress, at.writeAddress, at.bytesLeft, level.addSetting);
            if (at.bytesLeft != 0) return false;
            at.entryAddress += kIndirectEntryBytes;
            if (at.isLastEntry || at.entry == kIndirectDmaMaximumEntries || at.tableBytesLeft == 0) break;
            level.writeAddress = at.entryAddress;
        }
        if (!dmaBytes.TrySpend(kIndirectEntryBytes)) return false;
        ++at.entry;
        uint32_t count = BusRead(at.entryAddress, kSizeLong);
        const uint32_t destination = BusRead(at.entryAddress + 4, kSizeLong);
        const uint32_t source = BusRead(at.entryAddress + 8, kSizeLong);
        at.isLastEntry = (source & kLastEntry) || source == 0;
        count &= kEntryCountMask;
        if (count == 0) count = kEntryCountOfZero;
        count = std::min(count, at.tableBytesLeft);
        at.tableBytesLeft -= count;
        at.readAddress = source & ~kLastEntry;
        at.writeAddress = destination;
        at.bytesLeft = count;
    }
    // Kept, the write address is the entry after the last one read.
    level.writeAddress = (level.mode & kKeepWriteAddress) ? at.entryAddress : at.tableAddress;
    return true;
}

uint32_t Scu::CopyByUnits(uint32_t& readAddress, uint32_t& writeAddress, uint32_t count,
                          uint32_t addSetting) {
    const uint32_t writeStep = kWriteSteps[addSetting & 7];
    const uint32_t readStep = (addSetting & kReadStepBit) ? 4 : 0;
    count = dmaBytes.Has(count) ? count : dmaBytes.Left() & ~3u;
    if (bus) count = bus->TakeSoundDmaBytes({readAddress, readStep}, {writeAddress, writeStep}, count, 4);
    count = dmaBytes.Take(count);
    for (uint32_t n = count / 4; n > 0; --n) {
        const uint32_t value = BusRead(readAddress, kSizeLong);
        BusWrite(writeAddress, value >> 16, kSizeWord);
        BusWrite(writeAddress + 2, value & 0xFFFF, kSizeWord);
        readAddress += readStep;
        writeAddress += writeStep;
    }
    for (uint32_t n = count % 4; n > 0; --n) {
        BusWrite(writeAddress, BusRead(readAddress, kSizeByte), kSizeByte);
        readAddress += readStep / 4;
        writeAddress += writeStep / 4;
    }
    return count;
}

void Scu::HoldDma(ScuDmaLevel& level) {
    level.progress.isHeld = true;
    DSTA |= DstaBits(level);
    dmaBytes.Hold();
}

void Scu::FinishDma(ScuDmaLevel& level) {
    level.progress.isHeld = false;
    if (!level.progress.startedByFactor) level.enable &= ~kLevelEnabled;
    RequestInterrupt(int(level.endSource));
    DSTA &= ~DstaBits(level);
    level.isBusy = false;
}

void Scu::ResumeHeldDma() {
    for (ScuDmaLevel& level : dma) {
        if (!level.progress.isHeld) continue;
        const bool isEnded = level.progress.isIndirect ? ContinueIndirectDma(level) : ContinueDirectDma(level);
        if (isEnded) FinishDma(level);
        else dmaBytes.Hold();
    }
}

void Scu::TickLevel2Delay() {
    if (level2StartDelay == -1) return;
    if (--level2StartDelay > 0) return;
    CheckDmaStart(dma[2]);
    level2StartDelay = -1;
}
