#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The selector and the buffers of the CD block: 24 filters decide which partition receives a
// sector, 24 partitions hold the buffered sectors.

constexpr int kCdFilterCount = 24;
constexpr int kCdPartitionCount = 24;
constexpr uint8_t kCdNoConnection = 0xFF;
// The buffers count as full from 200 sectors of 2,048 bytes; the reader waits for space from
// 199. They have places for 200 sectors of any length, all partitions together: a sector
// that finds no place is refused, whether the reader, a copy, a move or a put brings it.
constexpr int32_t kCdBufferFullBytes = 409600;
constexpr int32_t kCdBufferWaitBytes = 407552;
constexpr int32_t kCdBufferSectors = 200;

struct CdFilter {
    uint32_t FadStart = 0;
    uint32_t FadEnd = 0xFFFFFFFF;  // exclusive
    uint8_t Mode = 0;              // bit 0 asks for the file-number test
    uint8_t Channel = 0;           // the other subheader conditions are stored and reported only
    uint8_t SubmodeMask = 0;
    uint8_t CodingMask = 0;
    uint8_t FileNumber = 0;
    uint8_t SubmodeValue = 0;
    uint8_t CodingValue = 0;
    uint8_t TrueConnection = kCdNoConnection;   // partition of accepted sectors
    uint8_t FalseConnection = kCdNoConnection;  // filter of rejected ones
    uint32_t Number = 0;

    // Range open, true connection to its own partition, no false connection.
    void ResetConnections(uint32_t number) {
        FadStart = 0;
        FadEnd = 0xFFFFFFFF;
        TrueConnection = uint8_t(number);
        FalseConnection = kCdNoConnection;
        Number = number;
    }
    // The above, with the mode and the subheader conditions cleared too.
    void ResetFully(uint32_t number) {
        *this = CdFilter{};
        ResetConnections(number);
    }
    bool IsInRange(uint32_t fad) const { return FadStart <= fad && fad < FadEnd; }
};

// One sector of a partition: the frame address it came from (0 for put data) and its bytes,
// the sector length of its delivery (put data fills its sectors four bytes at a time).
struct CdSectorRecord {
    uint32_t Fad = 0;
    bool IsPut = false;
    std::vector<uint8_t> Bytes;
};

// The sectors of one partition, appended at the back and addressed from the front.
using CdPartition = std::deque<CdSectorRecord>;

// The bytes a get command took for the data port, read from the front through a cursor.
class CdFifo {
public:
    void Clear() {
        bytes.clear();
        cursor = 0;
    }
    void Append(const std::vector<uint8_t>& sector) { bytes.insert(bytes.end(), sector.begin(), sector.end()); }
    size_t Size() const { return bytes.size() - cursor; }
    bool Empty() const { return cursor == bytes.size(); }
    // The byte `index` places behind the front, left in the FIFO.
    uint8_t At(size_t index) const { return bytes[cursor + index]; }
    // The front byte, taken; 0 once none is left.
    uint8_t Take() { return cursor < bytes.size() ? bytes[cursor++] : 0; }

private:
    std::vector<uint8_t> bytes;
    size_t cursor = 0;
};

// Filter and partition numbers that name one of the 24; the others stand for none.
constexpr bool IsCdFilterNumber(uint32_t number) { return number < kCdFilterCount; }
constexpr bool IsCdPartitionNumber(uint32_t number) { return number < kCdPartitionCount; }
