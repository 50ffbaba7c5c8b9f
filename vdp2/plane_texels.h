#pragma once

#include <cstdint>

#include "platform/graphics/graphics_types.h"

namespace gfx {
class Texture;
}

class PlaneCache;

// A block of A1R5G5B5 texels in memory, as a locked texture gives it: `pitch` bytes from one
// row to the next.
struct TexelView {
    uint16_t* texels = nullptr;
    int32_t pitch = 0;
    int32_t width = 0;
    int32_t height = 0;

    uint16_t* Row(int32_t y) const { return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(texels) + y * pitch); }
};

// The texel a plane cache value stands for: direct colour (colour counts 3 and 4) is the value
// itself, always with bit 15 set, or the transparent 2049, texel 0; a palette value is looked
// up in the VDP2's colour cache, where 2049 gives texel 0.
inline uint16_t PlaneTexel(uint16_t value, bool isDirectColor, const uint16_t* colorCache) {
    if (isDirectColor) return value == 2049 ? 0 : value;
    return value < 2050 ? colorCache[value] : 0;
}

// Draws the plane's picture from dot (0, 0) into `view`, as far as both reach, resolving each
// value through the colour cache (VDP2's colorCache, 2,050 entries).
void DrawPlaneTexels(const PlaneCache& plane, const uint16_t* colorCache, const TexelView& view);

// The same into an A1R5G5B5 texture of the graphics device, through its lock. A texture that
// cannot be locked keeps its old picture; the lock's result is returned.
gfx::Result DrawPlaneIntoTexture(const PlaneCache& plane, const uint16_t* colorCache, gfx::Texture& texture);
