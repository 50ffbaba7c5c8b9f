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

class BusyLevel {
public:
    explicit BusyLevel(ScuDmaLevel& level) : level(level) { level.isBusy = true; }
    ~BusyLevel() { level.isBusy = false; }

private:
    ScuDmaLevel& level;
};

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
    BusyLevel busy(level);
    const uint32_t startReadAddress = level.readAddress;
    const uint32_t startWriteAddress = level.writeAddress;
    uint32_t count = level.count & DirectCountMask(level);
    if (count == 0) {
        count = DirectCountOfZero(level);
        level.count = count;
    }
    CopyByUnits(level.readAddress, level.writeAddress, count, level.addSetting);
    if (!(level.mode & kKeepReadAddress)) level.readAddress = startReadAddress;
    if (!(level.mode & kKeepWriteAddress)) level.writeAddress = startWriteAddress;
    FinishDma(level, startedByFactor);
}

void Scu::RunIndirectDma(ScuDmaLevel& level, bool startedByFactor) {
    BusyLevel busy(level);
    const uint32_t tableAddress = level.writeAddress;
    uint32_t entryAddress = tableAddress;
    uint32_t bytesLeft = kIndirectDmaMaximumBytes;
    // A table whose end mark is missing stops after a bounded number of entries and bytes.
    // Reading an entry is 12 bytes of the frame's bound, so a table restarted again and again
    // stops walking once the frame's bound is spent, as its copies stop copying.
    for (uint32_t entry = 1; dmaFrameBytesLeft >= kIndirectEntryBytes; ++entry) {
        dmaFrameBytesLeft -= kIndirectEntryBytes;
        uint32_t count = BusRead(entryAddress, kSizeLong);
        uint32_t destination = BusRead(entryAddress + 4, kSizeLong);
        uint32_t source = BusRead(entryAddress + 8, kSizeLong);
        const bool isLast = (source & kLastEntry) || source == 0;
        source &= ~kLastEntry;
        count &= kEntryCountMask;
        if (count == 0) count = kEntryCountOfZero;
        count = std::min(count, bytesLeft);
        bytesLeft -= count;
        CopyByUnits(source, destination, count, level.addSetting);
        entryAddress += kIndirectEntryBytes;
        if (isLast || entry == kIndirectDmaMaximumEntries || bytesLeft == 0) break;
        level.writeAddress = entryAddress;
    }
    // Kept, the write address is the entry after the last one read.
    level.writeAddress = (level.mode & kKeepWriteAddress) ? entryAddress : tableAddress;
    FinishDma(level, startedByFactor);
}

void Scu::CopyByUnits(uint32_t& readAddress, uint32_t& writeAddress, uint32_t count,
                      uint32_t addSetting) {
    const uint32_t writeStep = kWriteSteps[addSetting & 7];
    const uint32_t readStep = (addSetting & kReadStepBit) ? 4 : 0;
    count = std::min(count, dmaFrameBytesLeft);
    dmaFrameBytesLeft -= count;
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
}

void Scu::FinishDma(ScuDmaLevel& level, bool startedByFactor) {
    if (!startedByFactor) level.enable &= ~kLevelEnabled;
    RequestInterrupt(int(level.endSource));
    DSTA &= ~((1u << level.statusBit) | (1u << (level.statusBit - 1)));
}

void Scu::TickLevel2Delay() {
    if (level2StartDelay == -1) return;
    if (--level2StartDelay > 0) return;
    CheckDmaStart(dma[2]);
    level2StartDelay = -1;
}
