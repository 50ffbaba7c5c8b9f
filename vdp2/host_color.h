#pragma once

#include <cstdint>

// Console colours to host texels. A host texel is A1R5G5B5: bit 15 opaque, red in bits
// 14-10, green in 9-5, blue in 4-0. The console keeps red in the low bits instead, so red and
// blue trade places; every converted colour is opaque.

// A 15-bit console colour: blue in bits 14-10, green in 9-5, red in 4-0; bit 15 is ignored.
constexpr uint16_t HostColorFromRgb555(uint32_t w) {
    return uint16_t(0x8000 | (w & 0x1F) << 10 | (w & 0x3E0) | ((w >> 10) & 0x1F));
}

// A 24-bit console colour: red in bits 7-0, green in 15-8, blue in 23-16, each cut to its top
// five bits; bits 31-24 are ignored.
constexpr uint16_t HostColorFromRgb888(uint32_t v) {
    return uint16_t(0x8000 | ((v >> 3) & 0x1F) << 10 | ((v >> 11) & 0x1F) << 5 | ((v >> 19) & 0x1F));
}
