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

// The sectors [start, start + count) of a partition cut at its end; 0xFFFF sectors is the rest.
struct SectorRange {
    size_t first, last;
};
SectorRange RangeOf(const CdPartition& partition, uint32_t startSector, uint32_t sectorCount) {
    const size_t size = partition.size();
    const size_t first = std::min(size, size_t(startSector));
    const size_t last = sectorCount == 0xFFFF ? size : std::min(size, first + size_t(sectorCount));
    return {first, last};
}

size_t BytesOf(const CdPartition& partition) {
    size_t total = 0;
    for (const CdSectorRecord& record : partition) total += record.Size();
    return total;
}

// The range's sectors, in order, at the FIFO's end.
void AppendToFifo(CdFifo& fifo, const CdPartition& partition, SectorRange range) {
    for (size_t i = range.first; i < range.last; ++i) fifo.Append(partition[i].Bytes);
}

void Erase(CdPartition& partition, SectorRange range) {
    partition.erase(partition.begin() + std::ptrdiff_t(range.first), partition.begin() + std::ptrdiff_t(range.last));
}

}  // namespace

int32_t CdBlock::BufferedBytes() const {
    size_t total = 0;
    for (const CdPartition& partition : partitions) total += BytesOf(partition);
    return int32_t(total);
}

uint32_t CdBlock::SectorsHeld() const {
    size_t total = 0;
    for (const CdPartition& partition : partitions) total += partition.size();
    return uint32_t(total);
}

// The bytes a partition holds.
uint32_t CdBlock::EntryCount(uint32_t partition) {
    return IsCdPartitionNumber(partition) ? uint32_t(BytesOf(partitions[partition])) : 0;
}

bool CdBlock::MatchSubheader(const CdFilter& filter, const uint8_t* data, size_t size) const {
    if (!isRawMode || !(filter.Mode & 1)) return true;
    return size > kSubheaderFileNumberOffset && filter.FileNumber == data[kSubheaderFileNumberOffset];
}

// The sector goes down the chain of false connections from `filter` until a filter accepts
// it (its partition gets L bytes, when the buffers have a place left or the sector brings
// the place it leaves) or the chain ends; a chain visits at most 24 filters. Bytes the sector
// does not have are taken as zero.
CdDelivery CdBlock::DeliverSector(uint32_t filter, uint32_t fad, const uint8_t* data, size_t size,
                                  bool bringsItsPlace) {
    const uint32_t length = sectorLength;
    const size_t offset = isRawMode ? kRawUserDataOffset : 0;
    for (int visited = 0; visited < kCdFilterCount && IsCdFilterNumber(filter); ++visited) {
        const CdFilter& current = filters[filter];
        if (current.IsInRange(fad) && MatchSubheader(current, data, size)) {
            if (!IsCdPartitionNumber(current.TrueConnection)) return CdDelivery::Taken;
            if (!bringsItsPlace && !HasRoom()) return CdDelivery::NoRoom;
            CdSectorRecord record{fad, false, std::make_shared<std::vector<uint8_t>>(length, 0)};
            if (offset < size) std::copy_n(data + offset, std::min<size_t>(length, size - offset), record.Bytes->begin());
            partitions[current.TrueConnection].push_back(std::move(record));
            return CdDelivery::Taken;
        }
        filter = current.FalseConnection;
    }
    return CdDelivery::Taken;
}

// Put data fills sectors of the sector length, with FAD 0. A byte that would start a sector
// with no place left is dropped.
int32_t CdBlock::PutData(uint32_t filter, uint32_t value) {
    if (isPutOutOfRoom || !IsCdFilterNumber(filter)) return 0;
    const uint8_t target = filters[filter].TrueConnection;
    if (!IsCdPartitionNumber(target)) return 0;
    CdPartition& partition = partitions[target];
    int32_t kept = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (partition.empty() || !partition.back().IsPut || partition.back().Size() >= sectorLength) {
            if (!HasRoom()) {
                isPutOutOfRoom = true;
                break;
            }
            partition.push_back({0, true});
        }
        partition.back().GrowableBytes().push_back(uint8_t(value >> shift));
        ++kept;
    }
    return kept;
}

// --- Filter commands: F is CR3's high byte ------------------------------------------------

void CdBlock::SetFilterRange() {
    const uint32_t f = in.cr3 >> 8;
    if (IsCdFilterNumber(f)) {
        filters[f].FadStart = uint32_t(in.cr1 & 0xFF) << 16 | in.cr2;
        filters[f].FadEnd = filters[f].FadStart + (uint32_t(in.cr3 & 0xFF) << 16 | in.cr4);
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::SetFilterSubheaderConditions() {
    const uint32_t f = in.cr3 >> 8;
    if (IsCdFilterNumber(f)) {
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
        mode = filters[f].Mode;
    }
    StatusReply(0, 0, 0, mode);
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::SetFilterConnection() {
    const uint32_t f = in.cr3 >> 8;
    if (IsCdFilterNumber(f)) {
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
        connections = uint16_t(filters[f].TrueConnection << 8 | filters[f].FalseConnection);
    }
    StatusReply(connections, 0, 0);
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::ResetSelector() {
    const uint8_t flags = in.cr1 & 0xFF;
    const uint32_t p = in.cr3 >> 8;
    if (flags != 0) {
        for (uint32_t n = 0; n < kCdPartitionCount; ++n) {
            partitions[n].clear();
            filters[n].ResetConnections(n);
        }
        ClearHirqBits(HirqMask(kHirqCsct));
        sectorFlag = false;
    } else if (IsCdPartitionNumber(p)) {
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

// Free sectors by the bytes held, but never more than the places left: sectors of another
// length than L, or short put sectors, take a place each.
void CdBlock::GetBufferSize() {
    const int32_t free = std::min(kCdBufferSectors - BufferedBytes() / int32_t(sectorLength),
                                  kCdBufferSectors - int32_t(SectorsHeld()));
    StatusReply(uint16_t(free), 0x1800, kCdBufferSectors);
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::GetSectorNumber() {
    status = status & 0x0F;
    StatusReply(0, 0, 0);
    CR4 = uint16_t(EntryCount(in.cr3 >> 8) / sectorLength);
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy));
}

// The 16-bit words of CR4 sectors from byte CR2 x L on: per sector the bytes of the run of
// sectors that carry the FAD of its first byte, every second one counted. A run's words are
// counted at once, so the work follows the sectors held, not their bytes.
void CdBlock::CalculateActualSize() {
    const uint32_t p = in.cr3 >> 8;
    const uint32_t count = in.cr4;
    int32_t size = 0;
    if (IsCdPartitionNumber(p) && count != 0) {
        // Byte `at` of the partition, counted over its sectors: it lies in sector `record`,
        // whose first byte is byte `recordStart`.
        const CdPartition& partition = partitions[p];
        size_t at = size_t(in.cr2) * sectorLength;
        size_t record = 0, recordStart = 0;
        const auto isInside = [&] {
            while (record < partition.size() && recordStart + partition[record].Size() <= at)
                recordStart += partition[record++].Size();
            return record < partition.size();
        };
        for (uint32_t n = 0; n < count && isInside(); ++n) {
            const uint32_t fad = partition[record].Fad;
            size_t runEnd = recordStart;
            for (size_t next = record; next < partition.size() && partition[next].Fad == fad; ++next)
                runEnd += partition[next].Size();
            const size_t words = (runEnd - at + 1) / 2;
            size += int32_t(words);
            at += 2 * words;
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
    if (IsCdPartitionNumber(p) && !partitions[p].empty()) fad = partitions[p].front().Fad;
    CR1 = uint16_t(status << 8 | ((fad >> 16) & 0xFF));
    CR2 = uint16_t(fad);
    CR3 = CR4 = 0;
    SetHirqBits(HirqMask(kHirqCmok));
}

void CdBlock::SetSectorLength() {
    const uint8_t code = in.cr1 & 0xFF;
    int32_t length = sectorLength;
    SetSectorSizeOfMode(code, length);
    sectorLength = uint16_t(length);
    rom->SetSectorMode(code);
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEsel));
}

void CdBlock::GetSectorData() {
    dataMode = kCdDataGet;
    const uint32_t p = in.cr3 >> 8;
    if (!IsCdPartitionNumber(p) || partitions[p].empty()) return;
    const CdPartition& partition = partitions[p];
    fifo.Clear();
    AppendToFifo(fifo, partition, RangeOf(partition, in.cr2, in.cr4));
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy) | HirqMask(kHirqEhst));
}

void CdBlock::DeleteSectorData() {
    const uint32_t p = in.cr3 >> 8;
    if (!IsCdPartitionNumber(p) || partitions[p].empty()) return;
    CdPartition& partition = partitions[p];
    Erase(partition, RangeOf(partition, in.cr2, in.cr4));
    bfulState = false;
    if (std::all_of(partitions.begin(), partitions.end(), [](const CdPartition& each) { return each.empty(); }))
        sectorFlag = false;
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqDrdy) | HirqMask(kHirqEhst));
}

void CdBlock::GetThenDeleteSectorData() {
    const uint32_t p = in.cr3 >> 8;
    fifo.Clear();
    if (IsCdPartitionNumber(p)) {
        CdPartition& partition = partitions[p];
        const SectorRange range = RangeOf(partition, in.cr2, in.cr4);
        AppendToFifo(fifo, partition, range);
        Erase(partition, range);
    }
    bfulState = false;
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

// A copied sector carries its own FAD and bytes (the FAD of the partition's sector s would
// label sector start + s with another sector's address); only the sectors the source holds
// are copied (bytes past a short sector's end are zero), and the buffer has room for the
// raw-mode offset too. A copy adds sectors, so it ends at the first one the buffers have no
// place for. A move gives up each sector's place as it offers it, so it moves every sector it
// names, even out of full buffers, and never raises the number of sectors held; the source's
// sectors go once all are offered, which keeps their places in the partition valid when it is
// also the target.
void CdBlock::CopySectors(bool isMove) {
    const uint32_t destination = in.cr1 & 0xFF;
    const uint32_t p = in.cr3 >> 8;
    const uint32_t length = sectorLength;
    if (IsCdPartitionNumber(p)) {
        const SectorRange source = RangeOf(partitions[p], in.cr2, in.cr4);
        std::vector<uint8_t> sector(length + kRawUserDataOffset);
        size_t offered = 0;
        for (; source.first + offered < source.last; ++offered) {
            const CdSectorRecord& record = partitions[p][source.first + offered];
            std::fill(sector.begin(), sector.end(), 0);
            std::copy_n(record.Bytes->begin(), std::min<size_t>(length, record.Size()), sector.begin());
            if (DeliverSector(destination, record.Fad, sector.data(), sector.size(), isMove) == CdDelivery::NoRoom) break;
        }
        if (isMove) Erase(partitions[p], {source.first, source.first + offered});
    }
    PositionReply();
    SetHirqBits(HirqMask(kHirqCmok) | HirqMask(kHirqEcpy));
}

void CdBlock::GetCopyError() {
    StatusReply(0, 0, 0);
    SetHirqBits(HirqMask(kHirqCmok));
}
