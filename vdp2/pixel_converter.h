#pragma once

#include <cstdint>
#include <memory>

// Turns one dot of a character in VRAM into the value a plane cache stores: a colour cache
// index for palette formats (2049 for a transparent dot), or an opaque A1R5G5B5 texel for
// direct colour. There is one converter per colour format; the plane cache points its
// converter at each character before decoding it.
//
//   colour count  dot code                           result (o = palette offset, p = palette)
//   0: 16         nibble, high one first             o * 256 + p * 16 + code
//   1: 256        byte                               o * 256 + (p bits 6-4) * 256 + code
//   2: 2048       big-endian word                    o * 256 + code
//   3: 32,768     big-endian word, direct colour     the texel
//   4: 16M        big-endian long, direct colour     the texel
//   5-7           name no format: every dot is transparent (2049)
// In colour RAM mode 2 the palette results count in 24-bit colours, two cache entries each:
// o * 512 + colour * 2. Palette results are taken modulo 2,048 so they always name a colour
// of the cache. With transparency on, a palette dot of code 0 is transparent, and so is a
// direct-colour dot whose top bit (15, or 31 for 16M colours) is clear.
class PixelConverter {
public:
    static constexpr uint16_t kTransparent = 2049;

    PixelConverter() = default;
    virtual ~PixelConverter() = default;

    // `dotIndex` counts dots from the character's first (0-63 or 0-255, as the flip tables
    // give it); `palette` is the 7-bit palette number of the pattern name.
    virtual uint16_t Convert(uint32_t dotIndex, uint32_t palette) const = 0;

    // Points the converter at the character whose first byte is VRAM byte `address`. Dot
    // reads wrap at the end of VRAM.
    void SetCharacter(const uint8_t* vramImage, uint32_t address) {
        vram = vramImage;
        data = address;
    }

    bool transparency = true;  // dot code 0 is transparent
    int32_t paletteOffset = 0; // the screen's colour RAM offset, 0-7

protected:
    const uint8_t* vram = nullptr;
    uint32_t data = 0;
};

// A converter for a plane cache of colour RAM mode `cramMode` (0-3) and colour count
// `colorCount` (0-7); never null.
std::unique_ptr<PixelConverter> CreatePixelConverter(int cramMode, int colorCount);

// Bits one dot of colour count `colorCount` takes in VRAM; 0 for the counts that name no
// format, whose converter reads nothing.
constexpr uint32_t BitsPerDot(int colorCount) {
    constexpr uint32_t kBits[8] = {4, 8, 16, 16, 32, 0, 0, 0};
    return kBits[colorCount & 7];
}
