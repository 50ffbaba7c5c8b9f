/*
 * Resolves a decoded plane's values into texels row by row, either in a given block of memory or
 * in a texture locked for the copy.
 */
#include "vdp2/plane_texels.h"

#include <algorithm>

#include "platform/graphics/resources.h"
#include "vdp2/plane_cache.h"

void DrawPlaneTexels(const PlaneCache& plane, const uint16_t* colorCache, const TexelView& view) {
    if (!view.texels) return;
    const bool isDirectColor = plane.colorCount == 3 || plane.colorCount == 4;
    // The smaller size bounds both reads and writes; texels of a larger view outside the plane
    // keep their old contents.
    const int32_t width = std::min(plane.width, view.width);
    const int32_t height = std::min(plane.height, view.height);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* values = plane.Row(y);
        uint16_t* texels = view.Row(y);
        for (int32_t x = 0; x < width; ++x) texels[x] = PlaneTexel(values[x], isDirectColor, colorCache);
    }
}

gfx::Result DrawPlaneIntoTexture(const PlaneCache& plane, const uint16_t* colorCache, gfx::Texture& texture) {
    gfx::LockedRect locked;
    const gfx::Result result = texture.Lock(&locked);
    // No lock is held at this point, so there is nothing to unlock.
    if (gfx::Failed(result)) return result;
    const gfx::SurfaceDesc& desc = texture.Desc();
    DrawPlaneTexels(plane, colorCache,
                    {static_cast<uint16_t*>(locked.bits), locked.pitch, int32_t(desc.width), int32_t(desc.height)});
    return texture.Unlock();
}
