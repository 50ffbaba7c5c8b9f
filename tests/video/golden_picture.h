#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/graphics/png_file.h"
#include "tests/video/composed_picture.h"

// The number of pixels of the last presented frame that differ from the golden PNG
// tests/golden/GOLDEN.png, or -1 when there is no such golden: the frame is then written
// beside the build as a candidate, to be looked at and copied into the repo.
inline int DifferencesFromGolden(const gfx::HeadlessFrameSink& sink, const std::string& golden,
                                 std::string* candidate) {
    const std::string path = std::string(VESTREL_SOURCE_DIR) + "/tests/golden/" + golden + ".png";
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string error;
    if (!gfx::ReadPngFile(path, &pixels, &width, &height, &error)) {
        const std::filesystem::path out =
            std::filesystem::path(VESTREL_BINARY_DIR) / "golden-candidates" / (golden + ".png");
        std::filesystem::create_directories(out.parent_path());
        *candidate = sink.WritePng(out.string(), &error) ? out.string() : "none written: " + error;
        return -1;
    }
    if (width != sink.Width() || height != sink.Height()) return width * height;
    int differences = 0;
    for (size_t i = 0; i < pixels.size(); ++i) differences += pixels[i] != sink.Pixels()[i];
    return differences;
}

inline int DifferencesFromGolden(const ComposedPicture& picture, const std::string& golden, std::string* candidate) {
    return DifferencesFromGolden(picture.sink, golden, candidate);
}
