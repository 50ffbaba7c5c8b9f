#pragma once

#include <cstdint>

namespace gfx {

// Where a presented frame goes: a window on the screen, or memory in headless runs and
// tests. Pixels are 0x00RRGGBB, rows width pixels apart.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void ShowFrame(const uint32_t* pixels, int width, int height) = 0;
};

}  // namespace gfx
