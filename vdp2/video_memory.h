#pragma once

#include <cstdint>

#include "bus/memory_block.h"

// Big-endian access to a video memory whose size is a power of two, every byte address taken
// modulo that size, so an access that runs past the end continues at the start and nothing
// a register names can reach outside the memory.
inline uint32_t ReadWrapped(const uint8_t* memory, uint32_t mask, uint32_t offset, int size) {
    const uint32_t count = size == 0 ? 1 : size == 1 ? 2 : 4;
    offset &= mask;
    if (offset + count - 1 <= mask) {
        const uint8_t* p = memory + offset;
        return count == 4 ? ReadBigEndian32(p) : count == 2 ? ReadBigEndian16(p) : p[0];
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) value = (value << 8) | memory[(offset + i) & mask];
    return value;
}

inline void WriteWrapped(uint8_t* memory, uint32_t mask, uint32_t offset, uint32_t value, int size) {
    const uint32_t count = size == 0 ? 1 : size == 1 ? 2 : 4;
    for (uint32_t i = 0; i < count; ++i)
        memory[(offset + i) & mask] = uint8_t(value >> (8 * (count - 1 - i)));
}
