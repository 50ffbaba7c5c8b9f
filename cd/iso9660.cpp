/*
 * Turns ISO 9660 sectors into directory records. PathTableLocation and RootExtentOfPathTable lead
 * from a volume descriptor to the root directory's sector; ReadDirectoryRecords walks a directory
 * from its first sector, fetching sectors through the caller's function and cutting them up with
 * ParseDirectoryRecord. No state is kept between calls.
 */
#include "cd/iso9660.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kRecordFixedSize = 33;

uint32_t LittleEndian32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

}  // namespace

std::optional<CdDirectoryRecord> ParseDirectoryRecord(const uint8_t* sector, size_t offset) {
    if (offset >= kIsoSectorSize) return std::nullopt;
    const uint8_t length = sector[offset];
    // With at least 34 bytes inside the sector, the fixed offsets read below, up to 32, need no
    // checks of their own.
    if (length < kRecordFixedSize + 1 || offset + length > kIsoSectorSize) return std::nullopt;
    const uint8_t* bytes = sector + offset;
    CdDirectoryRecord record;
    record.Length = length;
    record.ExtendedAttributeLength = bytes[1];
    record.Extent = LittleEndian32(bytes + 2);
    record.DataLength = LittleEndian32(bytes + 10);
    std::memcpy(record.RecordingDate, bytes + 18, sizeof record.RecordingDate);
    record.Flags = bytes[25];
    record.FileUnitSize = bytes[26];
    record.InterleaveGap = bytes[27];
    record.VolumeSequenceNumber = bytes[28];
    // A 34-byte record whose name byte says 200 gives min(200, 1, 227) = 1, so the copy never
    // leaves the record.
    const size_t nameLength =
        std::min({size_t(bytes[32]), size_t(length) - kRecordFixedSize, kIsoNameCapacity});
    record.NameLength = uint8_t(nameLength);
    std::memcpy(record.Name, bytes + kRecordFixedSize, nameLength);
    return record;
}

uint32_t PathTableLocation(const uint8_t* volumeDescriptor) {
    return LittleEndian32(volumeDescriptor + 140);
}

std::optional<uint32_t> RootExtentOfPathTable(const uint8_t* pathTableSector) {
    if (pathTableSector[0] == 0) return std::nullopt;
    return LittleEndian32(pathTableSector + 2);
}

std::vector<CdDirectoryRecord> ReadDirectoryRecords(uint32_t lba, const IsoSectorReader& read) {
    std::vector<CdDirectoryRecord> records;
    uint8_t sector[kIsoSectorSize];
    if (!read(lba, sector)) return records;
    const std::optional<CdDirectoryRecord> self = ParseDirectoryRecord(sector, 0);
    if (!self) return records;
    // Rounds up: 2,049 bytes make 2 sectors. The 64-bit sum cannot wrap for lengths near 2^32, and
    // the lower bound of 1 keeps the sector already read.
    const uint32_t sectorCount = std::clamp<uint32_t>(
        uint32_t((uint64_t(self->DataLength) + kIsoSectorSize - 1) / kIsoSectorSize), 1,
        kIsoMaxDirectorySectors);

    size_t seen = 0;  // records met so far, the directory and its parent included
    for (uint32_t index = 0; index < sectorCount; ++index) {
        if (index > 0 && !read(lba + index, sector)) break;
        size_t offset = 0;
        while (const std::optional<CdDirectoryRecord> record = ParseDirectoryRecord(sector, offset)) {
            offset += record->Length;
            // The count runs on across sectors, so just the directory's first two records are
            // dropped, by position and not by name.
            if (seen++ < 2) continue;
            records.push_back(*record);
            if (records.size() >= kIsoMaxDirectoryRecords) return records;
        }
    }
    return records;
}
