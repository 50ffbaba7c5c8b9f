#pragma once

#include "platform/graphics/frame_sink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// A frame sink without a screen: it keeps the last presented frame and counts frames, and
// writes the last frame as a PNG file on request.
class HeadlessFrameSink : public FrameSink {
public:
    void ShowFrame(const uint32_t* pixels, int width, int height) override;

    int FrameCount() const { return frameCount; }
    int Width() const { return width; }
    int Height() const { return height; }
    const std::vector<uint32_t>& Pixels() const { return pixels; }
    uint32_t Pixel(int x, int y) const { return pixels[size_t(y) * width + x]; }

    // False with a message when nothing was presented yet or the file cannot be written.
    [[nodiscard]] bool WritePng(const std::string& path, std::string* error) const;

private:
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    int frameCount = 0;
};

}  // namespace gfx
