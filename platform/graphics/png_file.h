#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

// Writes 0x00RRGGBB pixels as an 8-bit RGB PNG file, as a whole (WriteOutputFile). False
// with a message on failure.
[[nodiscard]] bool WritePngFile(const std::string& path, const uint32_t* pixels, int width, int height,
                  std::string* error);

// Reads an 8-bit RGB or RGBA PNG file into 0x00RRGGBB pixels (alpha dropped).
bool ReadPngFile(const std::string& path, std::vector<uint32_t>* pixels, int* width, int* height,
                 std::string* error);

}  // namespace gfx
