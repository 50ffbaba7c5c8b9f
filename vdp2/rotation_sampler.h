#pragma once

#include <cstdint>
#include <memory>

#include "vdp2/rotation_parameters.h"

class ScrollScreen;

// Turns one line of the rotation screen's map coordinates into A1R5G5B5 texels, reading the
// rotation map (planes of pattern names and characters, or one bitmap) from VRAM on every
// call; there is no plane cache behind it. Each storage format has its own sampler, chosen
// when the format changes, so the per-texel work has no format tests. A coordinate without
// a parameter set gives the transparent texel 0.
class RotationSampler {
public:
    virtual ~RotationSampler() = default;

    // The screen's current settings: colour RAM mode and offset, transparency, colour count,
    // pattern-name control word, bitmap size, palette and start. Run at every register decode.
    void Setup(const ScrollScreen& screen);

    // Writes texels first to last - 1 of `texels` from the same entries of `line`. A name or
    // character address past VRAM ends the line there; the texels after it keep their values.
    virtual void SampleLine(uint16_t* texels, const RotationCoord* line, int32_t first, int32_t last);

    // The colour of palette entry `n` of the screen's colour RAM block, taken modulo the
    // 2,048 entries of the colour cache.
    uint16_t Color(uint32_t n) const { return colors[(colorBase + n) % 2048]; }

    // The lowest and highest character start address read; only the two-word 8 x 8 sampler
    // widens them, and never narrows them again.
    uint32_t fetchedMin = 0xFFFFFFFF, fetchedMax = 0;
    const uint8_t* vram = nullptr;
    const uint16_t* colors = nullptr;  // the VDP2's colour cache
    uint32_t colorBase = 0;            // the colour RAM offset in cache entries
    uint32_t doubling = 0;             // 1 in colour RAM mode 2, where a colour takes two entries
    bool transparency = true;
    uint8_t cramMode = 0;
    uint8_t colorCount = 0;
    uint16_t patternNameControl = 0;
    int32_t bitmapWidth = 512, bitmapHeight = 256;
    int32_t bitmapPalette = 0;
    uint32_t bitmapStart = 0;
};

// What chooses a sampler.
struct RotationSamplerKey {
    bool isBitmap = false;
    bool isOneWord = false;   // one-word pattern names
    bool isCnsm = false;      // PNCR bit 14: the character number supplement mode
    bool isChar16 = false;    // 16 x 16 characters
    uint8_t colorCount = 0;   // 0 16, 1 256, 2 2048, 3 32,768, 4 16M colours
};

std::unique_ptr<RotationSampler> CreateRotationSampler(const RotationSamplerKey& key);
