#pragma once

#include <cstdint>

// A zero-filled byte buffer of fixed size holding one emulated memory (work RAM, cache RAM,
// on-chip register areas, video memories). Owners access the bytes directly; words and longs
// are stored big-endian, as the SH-2 sees them.
class MemoryBlock {
public:
    explicit MemoryBlock(uint32_t size);
    virtual ~MemoryBlock();

    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    uint8_t* data;
    uint32_t size;
};

// Big-endian access to an emulated memory image.
inline uint32_t ReadBigEndian16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline void WriteBigEndian16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}
inline void WriteBigEndian32(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}
