// The selector (filters and partitions), the delivery of sectors and the buffer and
// transfer commands.
#include "cd/cd_block.h"

#include "cd/cd_rom.h"
#include "bus/trace.h"

#include <algorithm>
#include <vector>

namespace {

// Raw sectors carry their user data after the sync, the header and the subheader.
constexpr size_t kRawUserDataOffset = 24;
constexpr size_t kSubheaderFileNumberOffset = 16;

// The range [start, start + count) of a partition cut at its end; 0xFFFF sectors is the rest.
struct EntryRange {
    size_t first, last;
};
EntryRange RangeOf(const CdPartition& partition, uint32_t startSector, uint32_t sectorCount,
                   uint32_t length) {
    const size_t size = partition.size();
    const size_t first = std::min(size, size_t(startSector) * length);
    const size_t last =
        sectorCount == 0xFFFF ? size : std::min(size, first + size_t(sectorCount) * length);
    return {first, last};
}

}  // namespace

uint32_t CdBlock::DeviceConnection() {
    std::lock_guard lock(bufferLock);
    return deviceConnection;
}

int32_t CdBlock::BufferedBytes() {
    std::lock_guard lock(bufferLock);
    size_t total = 0;
    for (const CdPartition& partition : partitions) total += partition.size();
    return int32_t(total);
}

uint32_t CdBlock::EntryCount(uint32_t partition) {
    std::lock_guard lock(bufferLock);
    return IsCdPartitionNumber(partition) ? uint32_t(partitions[partition].size()) : 0;
}

bool CdBlock::MatchSubheader(const CdFilter& filter, const uint8_t* data, size_t size) const {
    if (!isRawMode || !(filter.Mode & 1)) return true;
    return size > kSubheaderFileNumberOffset && filter.FileNumber == data[kSubheaderFileNumberOffset];
}

// The sector goes down the chain of false connections from `filter` until a filter accepts
// it (its partition gets L bytes) or the chain ends; a chain visits at most 24 filters.
// Bytes the sector does not have are taken as zero.
void CdBlock::DeliverSector(uint32_t filter, uint32_t fad, const uint8_t* data, size_t size) {
    const uint32_t length = sectorLength;
    const bool isRaw = isRawMode;
    const size_t offset = isRaw ? kRawUserDataOffset : 0;
    std::lock_guard lock(bufferLock);
    for (int visited = 0; visited < kCdFilterCount && IsCdFilterNumber(filter); ++visited) {
        const CdFilter& current = filters[filter];
        if (current.IsInRange(fad) && MatchSubheader(current, data, size)) {
            if (!IsCdPartitionNumber(current.TrueConnection)) return;
            CdPartition& partition = partitions[current.TrueConnection];
            for (size_t i = 0; i < length; ++i) {
                const size_t at = offset + i;
                partition.push_back({fad, at < size ? data[at] : 0u});
            }
            return;
        }
        filter = current.FalseConnection;
    }
}

void CdBlock::PutData(uint32_t filter, uint32_t value) {
    std::lock_guard lock(bufferLock);
    if (!IsCdFilterNumber(filter)) return;
    const uint8_t target = filters[filter].TrueConnection;
    if (!IsCdPartitionNumber(target)) return;
    for (int shift = 24; shift >= 0; shift -= 8) partitions[target].push_back({0, (value >> shift) & 0xFF});
}

// --- Filter commands: F is CR3's high byte ------------------------------------------------

void CdBlock::SetFilterRange() {
    const uint32_t f = in.cr3 >> 8;
    if (IsCdFilterNumber(f)) {
        std::lock_guard lock(bufferLock);
        filters[f].FadStart = uint32_t(in.cr1 & 0xFF) << 16 | in.cr2;
        filters[f].FadEnd = filters[f].FadStart + (uint32_t(in.cr3 & 0xFF) << 16 | in.cr4);
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::SetFilterSubheaderConditions() {
    const uint32_t f = in.cr3 >> 8;
    if (IsCdFilterNumber(f)) {
        std::lock_guard lock(bufferLock);
        CdFilter& filter = filters[f];
        filter.Channel = in.cr1 & 0xFF;
        filter.SubmodeMask = in.cr2 >> 8;
        filter.CodingMask = in.cr2 & 0xFF;
        filter.FileNumber = in.cr3 & 0xFF;
        filter.SubmodeValue = in.cr4 >> 8;
        filter.CodingValue = in.cr4 & 0xFF;
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::GetFilterSubheaderConditions() {
    const uint32_t f = in.cr3 >> 8;
    CdFilter filter;
    if (IsCdFilterNumber(f)) {
        std::lock_guard lock(bufferLock);
        filter = filters[f];
    }
    CR1 = uint16_t((status & 0xFF) << 8 | filter.Channel);
    CR2 = uint16_t(filter.SubmodeMask << 8 | filter.CodingMask);
    CR3 = filter.FileNumber;
    CR4 = uint16_t(filter.SubmodeValue << 8 | filter.CodingValue);
    SetHirqBits(HirqMask(kHirqCmok));
}

// Every mode write also opens the filter's range.
void CdBlock::SetFilterMode() {
    const uint32_t f = in.cr3 >> 8;
    if (IsCdFilterNumber(f)) {
        std::lock_guard lock(bufferLock);
        filters[f].Mode = in.cr1 & 0x7F;
        filters[f].FadStart = 0;
        filters[f].FadEnd = 0xFFFFFFFF;
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::GetFilterMode() {
    const uint32_t f = in.cr3 >> 8;
    uint8_t mode = 0;
    if (IsCdFilterNumber(f)) {
        std::lock_guard lock(bufferLock);
        mode = filters[f].Mode;
    }
    StatusReply(0, 0, 0, mode);
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::SetFilterConnection() {
    const uint32_t f = in.cr3 >> 8;
    if (IsCdFilterNumber(f)) {
        std::lock_guard lock(bufferLock);
        if (in.cr1 & 1) filters[f].TrueConnection = in.cr2 >> 8;
        if (in.cr1 & 2) filters[f].FalseConnection = in.cr2 & 0xFF;
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::GetFilterConnection() {
    const uint32_t f = in.cr3 >> 8;
    uint16_t connections = 0xFFFF;
    if (IsCdFilterNumber(f)) {
        std::lock_guard lock(bufferLock);
        connections = uint16_t(filters[f].TrueConnection << 8 | filters[f].FalseConnection);
    }
    StatusReply(connections, 0, 0);
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::ResetSelector() {
    const uint8_t flags = in.cr1 & 0xFF;
    const uint32_t p = in.cr3 >> 8;
    if (flags != 0) {
        {
            std::lock_guard lock(bufferLock);
            for (uint32_t n = 0; n < kCdPartitionCount; ++n) {
                partitions[n].clear();
                filters[n].ResetConnections(n);
            }
        }
        ClearHirqBits(HirqMask(kHirqCsct));
        sectorFlag = false;
    } else if (IsCdPartitionNumber(p)) {
        std::lock_guard lock(bufferLock);
        partitions[p].clear();
        filters[p].ResetFully(p);
    }
    scdqState = flags == 0xFC;
    bfulState = false;
    PositionReply();
    RaiseHirq(kHirqEsel);
    SetHirqBits(HirqMask(kHirqCmok));
}

// --- Partition commands: P is CR3's high byte, L the sector length --------------------

void CdBlock::GetBufferSize() {
    StatusReply(uint16_t(kCdBufferSectors - BufferedBytes() / int32_t(sectorLength)), 0x1800,
                kCdBufferSectors);
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::GetSectorNumber() {
    status = status & 0x0F;
    StatusReply(0, 0, 0);
    CR4 = uint16_t(EntryCount(in.cr3 >> 8) / sectorLength);
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy));
}

// The 16-bit words of CR4 sectors from sector CR2 on: per sector the entries that carry the
// Fad of its first entry, every second one counted.
void CdBlock::CalculateActualSize() {
    const uint32_t p = in.cr3 >> 8;
    const uint32_t count = in.cr4;
    int32_t size = 0;
    if (IsCdPartitionNumber(p) && count != 0) {
        std::lock_guard lock(bufferLock);
        const CdPartition& partition = partitions[p];
        size_t at = size_t(in.cr2) * sectorLength;
        for (uint32_t n = 0; n < count && at < partition.size(); ++n) {
            const uint32_t fad = partition[at].Fad;
            while (at < partition.size() && partition[at].Fad == fad) {
                ++size;
                at += 2;
            }
        }
    }
    actualSize = size;
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::GetActualSize() {
    CR1 = uint16_t((status & 0xFF) << 8 | ((actualSize >> 16) & 0xFF));
    CR2 = uint16_t(actualSize);
    CR3 = CR4 = 0;
    SetHirqBits(HirqMask(kHirqCmok));
}

// An empty partition reports FAD 0.
void CdBlock::GetSectorInfo() {
    status = status & 0x0F;
    const uint32_t p = in.cr3 >> 8;
    uint32_t fad = 0;
    {
        std::lock_guard lock(bufferLock);
        if (IsCdPartitionNumber(p) && !partitions[p].empty()) fad = partitions[p].front().Fad;
    }
    CR1 = uint16_t(status << 8 | ((fad >> 16) & 0xFF));
    CR2 = uint16_t(fad);
    CR3 = CR4 = 0;
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::SetSectorLength() {
    static constexpr uint16_t kLengths[4] = {2048, 2336, 2340, 2352};
    const uint8_t code = in.cr1 & 0xFF;
    if (code < 4) sectorLength = kLengths[code];
    rom->SetSectorMode(code);
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::GetSectorData() {
    dataMode = kCdDataGet;
    const uint32_t p = in.cr3 >> 8;
    {
        std::lock_guard lock(bufferLock);
        if (!IsCdPartitionNumber(p) || partitions[p].empty()) return;
        const CdPartition& partition = partitions[p];
        const EntryRange range = RangeOf(partition, in.cr2, in.cr4, sectorLength);
        fifo.clear();
        for (size_t i = range.first; i < range.last; ++i) fifo.push_back(uint8_t(partition[i].Value));
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy) | HirqMask(kHirqEhst));
}

void CdBlock::DeleteSectorData() {
    const uint32_t p = in.cr3 >> 8;
    {
        std::lock_guard lock(bufferLock);
        if (!IsCdPartitionNumber(p) || partitions[p].empty()) return;
        CdPartition& partition = partitions[p];
        const EntryRange range = RangeOf(partition, in.cr2, in.cr4, sectorLength);
        partition.erase(partition.begin() + range.first, partition.begin() + range.last);
        bfulState = false;
        if (std::all_of(partitions.begin(), partitions.end(),
                        [](const CdPartition& each) { return each.empty(); }))
            sectorFlag = false;
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy) | HirqMask(kHirqEhst));
}

void CdBlock::GetThenDeleteSectorData() {
    const uint32_t p = in.cr3 >> 8;
    {
        std::lock_guard lock(bufferLock);
        fifo.clear();
        if (IsCdPartitionNumber(p)) {
            CdPartition& partition = partitions[p];
            const EntryRange range = RangeOf(partition, in.cr2, in.cr4, sectorLength);
            for (size_t i = range.first; i < range.last; ++i) fifo.push_back(uint8_t(partition[i].Value));
            partition.erase(partition.begin() + range.first, partition.begin() + range.last);
        }
        bfulState = false;
    }
    dataMode = kCdDataGetDelete;
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy) | HirqMask(kHirqEhst));
}

void CdBlock::PutSectorData() {
    dataMode = kCdDataPut;
    putFilter = in.cr3 >> 8;
    putBudget = int32_t(in.cr4) * sectorLength;
    Trace("Put Sect Data Filter = %d, SectNum = %d ", int(putFilter), int(in.cr4));
    transferCounter = 0;
    PositionReply();
    ClearHirqBits(HirqMask(kHirqEhst));
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy));
}

void CdBlock::CopySectorData() { CopySectors(false); }
void CdBlock::MoveSectorData() { CopySectors(true); }

// Each source sector is gathered under the lock and offered to the destination filter
// without it. Bytes past the partition's end are zero and a sector wholly past it carries
// FAD 0; the buffer has room for the raw-mode offset too.
void CdBlock::CopySectors(bool isMove) {
    const uint32_t destination = in.cr1 & 0xFF;
    const uint32_t p = in.cr3 >> 8;
    const uint32_t length = sectorLength;
    if (IsCdPartitionNumber(p)) {
        const size_t start = size_t(in.cr2) * length;
        std::vector<uint8_t> sector(length + kRawUserDataOffset);
        for (uint32_t s = 0; s < in.cr4; ++s) {
            uint32_t fad = 0;
            std::fill(sector.begin(), sector.end(), 0);
            {
                std::lock_guard lock(bufferLock);
                const CdPartition& partition = partitions[p];
                const size_t first = size_t(s) * length;
                if (first < partition.size()) fad = partition[first].Fad;
                for (size_t j = 0; j < length; ++j) {
                    const size_t at = first + start + j;
                    if (at < partition.size()) sector[j] = uint8_t(partition[at].Value);
                }
            }
            DeliverSector(destination, fad, sector.data(), sector.size());
        }
        if (isMove) {
            std::lock_guard lock(bufferLock);
            CdPartition& partition = partitions[p];
            const EntryRange range = RangeOf(partition, in.cr2, in.cr4, length);
            partition.erase(partition.begin() + range.first, partition.begin() + range.last);
        }
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEcpy));
}

void CdBlock::GetCopyError() {
    StatusReply(0, 0, 0);
    SetHirqBits(HirqMask(kHirqCmok));
}
