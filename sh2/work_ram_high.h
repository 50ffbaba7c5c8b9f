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

inline void WriteWorkRamHighInPlace(SystemBus& bus, uint32_t offset, uint32_t value, int size) {
    uint8_t* const ram = bus.WorkRamHigh();
    uint8_t* const at = ram + offset;
    const CodeLookup& lookup = bus.codeLookups.workRamHigh;
    constexpr uint32_t kSize = SystemBus::kWorkRamHighSize;
    if (size == kSizeLong) {
        const uint32_t bytes = __builtin_bswap32(value);
        lookup.Store(ram, kSize, offset, 4, [&] { std::memcpy(at, &bytes, 4); });
    } else if (size == kSizeWord) {
        const uint16_t bytes = __builtin_bswap16(uint16_t(value));
        lookup.Store(ram, kSize, offset, 2, [&] { std::memcpy(at, &bytes, 2); });
    } else {
        lookup.Store(ram, kSize, offset, 1, [&] { at[0] = uint8_t(value); });
    }
}
