#pragma once

#include <cstdint>

#include "bus/memory_block.h"

// Access sizes, shared by every handler: 0 byte, 1 word (16 bits), 2 long (32 bits).
constexpr int kSizeByte = 0;
constexpr int kSizeWord = 1;
constexpr int kSizeLong = 2;

// Bytes moved by an access of the given size; 0 for a code that names no size.
constexpr uint32_t AccessByteCount(int size) {
    return size == kSizeByte ? 1 : size == kSizeWord ? 2 : size == kSizeLong ? 4 : 0;
}

// The low byte or word of `value` for byte and word accesses, all of it otherwise.
constexpr uint32_t TruncateToSize(uint32_t value, int size) {
    return size == kSizeByte ? value & 0xFF : size == kSizeWord ? value & 0xFFFF : value;
}

// Big-endian access of `size` at `offset` of a memory image of `length` bytes. No alignment
// is required. The bytes of an access that would pass the end of the memory are cut: they
// read as 0 and are not written, so no access leaves the memory.
inline uint32_t ReadSized(const uint8_t* memory, uint32_t length, uint32_t offset, int size) {
    const uint32_t count = AccessByteCount(size);
    if (offset < length && count <= length - offset) {
        const uint8_t* p = memory + offset;
        if (count == 4) return ReadBigEndian32(p);
        if (count == 2) return ReadBigEndian16(p);
        if (count == 1) return p[0];
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const bool isInside = offset < length && i < length - offset;
        value = (value << 8) | (isInside ? memory[offset + i] : 0);
    }
    return value;
}

// Stores the low `size` bytes of `value` most significant first; returns how many bytes were
// written, which is what the caller clears from the block lookups.
inline uint32_t WriteSized(uint8_t* memory, uint32_t length, uint32_t offset, uint32_t value,
                           int size) {
    const uint32_t count = AccessByteCount(size);
    const uint32_t room = offset < length ? length - offset : 0;
    const uint32_t written = count < room ? count : room;
    for (uint32_t i = 0; i < written; ++i) memory[offset + i] = uint8_t(value >> (8 * (count - 1 - i)));
    return written;
}
