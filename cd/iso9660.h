#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// ISO 9660 structures as the CD block's file service reads them. The disc is outside input:
// every record is checked against the sector it lies in and every walk is bounded.

constexpr size_t kIsoSectorSize = 2048;
constexpr uint32_t kIsoVolumeDescriptorLba = 16;
constexpr size_t kIsoNameCapacity = 227;
// A directory longer than this many sectors is read only this far.
constexpr uint32_t kIsoMaxDirectorySectors = 512;
// File numbers from 2 on name records; the commands carry them in 16 bits.
constexpr size_t kIsoMaxDirectoryRecords = 0xFFFF - 2;

// One directory entry as kept in memory.
struct CdDirectoryRecord {
    uint8_t Length = 0;
    uint8_t ExtendedAttributeLength = 0;
    uint32_t Extent = 0;      // first logical sector of the file
    uint32_t DataLength = 0;  // size in bytes
    uint8_t RecordingDate[7] = {};
    uint8_t Flags = 0;        // bit 1: a directory
    uint8_t FileUnitSize = 0;
    uint8_t InterleaveGap = 0;
    uint16_t VolumeSequenceNumber = 0;  // the field's low byte
    uint8_t NameLength = 0;
    char Name[kIsoNameCapacity + 1] = {};  // always terminated
};

// The record at `offset` of a 2,048-byte directory sector, when a whole record lies there:
// a length byte of at least 34 (the fixed part and one name byte) that stays inside the
// sector. The name is cut to what the record holds and to the name capacity.
std::optional<CdDirectoryRecord> ParseDirectoryRecord(const uint8_t* sector, size_t offset);

// The root directory's sector from the type-L path table location of a primary volume
// descriptor and the first sector of that table; nothing when the table is empty.
uint32_t PathTableLocation(const uint8_t* volumeDescriptor);
std::optional<uint32_t> RootExtentOfPathTable(const uint8_t* pathTableSector);

// Reads one 2,048-byte sector of user data into `sector`; false when the disc gives none.
using IsoSectorReader = std::function<bool(uint32_t lba, uint8_t* sector)>;

// The records of the directory that starts at `lba`, without the directory itself and its
// parent, in directory order. The directory's own record gives its length in sectors; a
// zero length byte or a record that does not fit ends the records of a sector, and the walk
// goes on with the next sector of the directory. A sector the disc does not give ends the
// walk: a directory that claims more than the disc holds is read only as far as it goes.
std::vector<CdDirectoryRecord> ReadDirectoryRecords(uint32_t lba, const IsoSectorReader& read);
