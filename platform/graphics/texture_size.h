#pragma once

#include "platform/graphics/device.h"

namespace gfx {

// The texture-size rule: each side is rounded up to a power of two, at most the device's
// largest texture side (a power of two, normally 2048); a side of 0 counts as 1. The format and pool are checked and
// kept. The answer can be smaller than the request when a side is too large.
Result FitTextureSize(const Device& device, uint32_t* width, uint32_t* height, Format format,
                      Pool pool);

// Creates a one-level texture of the fitted size of (width, height).
Result CreateFittedTexture(Device& device, uint32_t width, uint32_t height, uint32_t usage,
                           Format format, Pool pool, Texture** texture);

}  // namespace gfx
