#pragma once

#include <cstdint>
#include <cstring>

#include "bus/system_bus.h"

// Work RAM high in place, the first route of Sh2Processor::Read and Write, here so that the
// interpreter's loads and stores take it inline. An access of a size that lies wholly inside
// it, as nearly all do, is one big-endian load or store (a store clearing the block lookups of
// its bytes); one that passes the end, an address of its pages past the 1 MB, or a code that
// names no size goes through the bus's sized access.
namespace sh2_work_ram {

constexpr uint32_t kInPlaceLimit = SystemBus::kWorkRamHighSize - 4;

inline bool IsInPlace(uint32_t address, int size) {
    return RegionKindOf(address) == RegionKind::WorkRamHigh && (address & 0xFFFFFF) <= kInPlaceLimit &&
           (size == kSizeLong || size == kSizeWord || size == kSizeByte);
}

inline uint32_t Read(SystemBus& bus, uint32_t address, int size) {
    const uint8_t* at = bus.WorkRamHigh() + (address & 0xFFFFFF);
    if (size == kSizeLong) return ReadBigEndian32(at);
    if (size == kSizeWord) return ReadBigEndian16(at);
    return at[0];
}

// The block lookups of `Bytes` bytes written at `offset`, with one bounds test.
template <uint32_t Bytes>
void ClearLookups(const CodeLookup& lookup, uint32_t offset) {
    if (size_t(offset) + Bytes > lookup.count) {
        lookup.Clear(offset, Bytes);
        return;
    }
    for (uint32_t i = 0; i < Bytes; ++i) lookup.entries[offset + i] = nullptr;
}

inline void Write(SystemBus& bus, uint32_t address, uint32_t value, int size) {
    const uint32_t offset = address & 0xFFFFFF;
    uint8_t* at = bus.WorkRamHigh() + offset;
    const CodeLookup& lookup = bus.codeLookups.workRamHigh;
    if (size == kSizeLong) {
        const uint32_t bytes = __builtin_bswap32(value);
        std::memcpy(at, &bytes, 4);
        ClearLookups<4>(lookup, offset);
    } else if (size == kSizeWord) {
        const uint16_t bytes = __builtin_bswap16(uint16_t(value));
        std::memcpy(at, &bytes, 2);
        ClearLookups<2>(lookup, offset);
    } else {
        at[0] = uint8_t(value);
        ClearLookups<1>(lookup, offset);
    }
}

}  // namespace sh2_work_ram
