#pragma once

#include <cstdint>
#include <cstring>

#include "bus/access_size.h"
#include "bus/region_kind.h"
#include "bus/system_bus.h"

// The SH-2's own way into work RAM high, past the bus's address decoding: an access of a
// size that lies wholly inside it, as nearly all do, is one big-endian load or store (a store
// clearing the block lookups of its bytes); one that passes the end, an address of its pages
// past the 1 MB, or a code that names no size goes through the bus's sized access.

inline constexpr uint32_t kWorkRamHighInPlaceLimit = SystemBus::kWorkRamHighSize - 4;

inline bool IsWorkRamHighInPlace(uint32_t offset, int size) {
    return offset <= kWorkRamHighInPlaceLimit && (size == kSizeLong || size == kSizeWord || size == kSizeByte);
}

// The same for an SH-2 address: one in work RAM high's region whose access is in place.
inline bool IsWorkRamHighInPlaceAddress(uint32_t address, int size) {
    return RegionKindOf(address) == RegionKind::WorkRamHigh && IsWorkRamHighInPlace(address & 0xFFFFFF, size);
}

inline uint32_t ReadWorkRamHighInPlace(const uint8_t* at, int size) {
    if (size == kSizeLong) return ReadBigEndian32(at);
    if (size == kSizeWord) return ReadBigEndian16(at);
    return at[0];
}

// The block lookups of `Bytes` bytes written at `offset`, with one bounds test.
template <uint32_t Bytes>
inline void ClearCodeLookups(const CodeLookup& lookup, uint32_t offset) {
    if (size_t(offset) + Bytes > lookup.count) {
        lookup.Clear(offset, Bytes);
        return;
    }
    // Nearly every store writes bytes at which no block starts: one test of all their entries.
    CompiledBlock* const* const entries = lookup.entries + offset;
    uintptr_t named = 0;
    for (uint32_t i = 0; i < Bytes; ++i) named |= uintptr_t(entries[i]);
    if (__builtin_expect(named == 0, 1)) return;
    for (uint32_t i = 0; i < Bytes; ++i) lookup.ClearEntry(offset + i);
}

// kClearsLookups false, for a writer that knows no lookup entry names a block, leaves them.
template <bool kClearsLookups = true>
inline void WriteWorkRamHighInPlace(SystemBus& bus, uint32_t offset, uint32_t value, int size) {
    uint8_t* at = bus.WorkRamHigh() + offset;
    const CodeLookup& lookup = bus.codeLookups.workRamHigh;
    if (size == kSizeLong) {
        const uint32_t bytes = __builtin_bswap32(value);
        std::memcpy(at, &bytes, 4);
        if (kClearsLookups) ClearCodeLookups<4>(lookup, offset);
    } else if (size == kSizeWord) {
        const uint16_t bytes = __builtin_bswap16(uint16_t(value));
        std::memcpy(at, &bytes, 2);
        if (kClearsLookups) ClearCodeLookups<2>(lookup, offset);
    } else {
        at[0] = uint8_t(value);
        if (kClearsLookups) ClearCodeLookups<1>(lookup, offset);
    }
}

