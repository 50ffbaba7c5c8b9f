/*
 * Keeps its own copy of the latest frame, so a caller can read pixels or write the PNG after the
 * presenter has reused its buffer.
 */
#include "platform/graphics/headless_frame_sink.h"

#include "platform/graphics/png_file.h"

namespace gfx {

void HeadlessFrameSink::ShowFrame(const uint32_t* frame, int frameWidth, int frameHeight) {
    pixels.assign(frame, frame + size_t(frameWidth) * frameHeight);
    width = frameWidth;
    height = frameHeight;
    ++frameCount;
}

bool HeadlessFrameSink::WritePng(const std::string& path, std::string* error) const {
    // The count marks whether a frame exists.
    if (frameCount == 0) {
        if (error) *error = "no frame was presented";
        return false;
    }
    return WritePngFile(path, pixels.data(), width, height, error);
}

}  // namespace gfx
