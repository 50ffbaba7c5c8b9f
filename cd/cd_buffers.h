#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

// The selector and the buffers of the CD block: 24 filters decide which partition receives a
// sector, 24 partitions hold the buffered sectors.

constexpr int kCdFilterCount = 24;
constexpr int kCdPartitionCount = 24;
constexpr uint8_t kCdNoConnection = 0xFF;
// The buffers count as full from 200 sectors of 2,048 bytes; the reader waits for space from
// 199. They have places for 200 sectors of any length, all partitions together: a sector
// that finds no place is refused, whether the reader, a copy or a put brings it; a moved
// sector takes the place it leaves.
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

// The bytes of one sector, shared by its partition and the FIFO of each get that took it, so
// a get costs no copy. Only a put grows a sector's bytes, and it copies them first while a
// FIFO shares them (`CdSectorRecord::GrowableBytes`).
using CdSectorBytes = std::shared_ptr<std::vector<uint8_t>>;

// One sector of a partition: the frame address it came from (0 for put data) and its bytes,
// the sector length of its delivery (put data fills its sectors four bytes at a time).
struct CdSectorRecord {
    uint32_t Fad = 0;
    bool IsPut = false;
    CdSectorBytes Bytes = std::make_shared<std::vector<uint8_t>>();

    size_t Size() const { return Bytes->size(); }
    std::vector<uint8_t>& GrowableBytes() {
        if (Bytes.use_count() > 1) Bytes = std::make_shared<std::vector<uint8_t>>(*Bytes);
        return *Bytes;
    }
};

// The sectors of one partition, appended at the back and addressed from the front.
using CdPartition = std::deque<CdSectorRecord>;

// The bytes a get command took for the data port, read from the front through a cursor.
class CdFifo {
public:
    void Clear() {
        sectors.clear();
        starts.clear();
        total = cursor = 0;
        front = 0;
    }
    void Append(CdSectorBytes sector) {
        starts.push_back(total);
        total += sector->size();
        sectors.push_back(std::move(sector));
    }
    size_t Size() const { return total - cursor; }
    bool Empty() const { return cursor == total; }
    // The byte `index` places behind the front, left in the FIFO.
    uint8_t At(size_t index) const {
        const size_t position = cursor + index;
        const size_t sector = size_t(std::upper_bound(starts.begin(), starts.end(), position) - starts.begin()) - 1;
        return (*sectors[sector])[position - starts[sector]];
    }
    // The front byte, taken; 0 once none is left.
    uint8_t Take() {
        if (cursor == total) return 0;
        while (cursor - starts[front] >= sectors[front]->size()) ++front;
        return (*sectors[front])[cursor++ - starts[front]];
    }

private:
    std::vector<CdSectorBytes> sectors;
    std::vector<size_t> starts;  // of each sector, counted over the bytes appended
    size_t total = 0, cursor = 0;
    size_t front = 0;  // the sector the cursor was last found in
};

// Filter and partition numbers that name one of the 24; the others stand for none.
constexpr bool IsCdFilterNumber(uint32_t number) { return number < kCdFilterCount; }
constexpr bool IsCdPartitionNumber(uint32_t number) { return number < kCdPartitionCount; }
