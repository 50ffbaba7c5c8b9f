/*
 * Fits a requested texture size to the device's limits and creates textures of that size.
 * CreateFittedTexture passes its own copies of the sides through FitTextureSize, so its caller
 * learns the final size from the texture.
 */
#include "platform/graphics/texture_size.h"

namespace gfx {
namespace {

// The next power of two from side, at most the largest power of two within largest.
uint32_t FitSide(uint32_t side, uint32_t largest) {
    // Starting at 1 makes a side of 0 come out as 1. With largest 2048, 100 gives 128 and 3000
    // stops at 2048.
    uint32_t fitted = 1;
    while (fitted < side && fitted * 2 <= largest) fitted <<= 1;
    return fitted;
}

}  // namespace

Result FitTextureSize(const Device& device, uint32_t* width, uint32_t* height, Format format,
                      Pool pool) {
    // Checked before either side is written, so a refused call leaves the caller's values alone.
    if (!width || !height || (format != kFormatA1R5G5B5 && format != kFormatR5G6B5) ||
        (pool != kPoolDefault && pool != kPoolManaged))
        return kInvalidCall;
    *width = FitSide(*width, device.Caps().maxTextureWidth);
    *height = FitSide(*height, device.Caps().maxTextureHeight);
    return kOk;
}

Result CreateFittedTexture(Device& device, uint32_t width, uint32_t height, uint32_t usage,
                           Format format, Pool pool, Texture** texture) {
    if (!texture) return kInvalidCall;
    *texture = nullptr;
    Result result = FitTextureSize(device, &width, &height, format, pool);
    if (Failed(result)) return result;
    return device.CreateTexture(width, height, 1, usage, format, pool, texture);
}

}  // namespace gfx
