#pragma once

#include "platform/graphics/device.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace gfx {

// Text drawn with the device: an embedded bitmap font of 6 x 10 pixel cells (5 x 9 glyphs)
// for the printable ASCII characters; other bytes show as '?'. The height asked for picks a
// whole-number scale of the cells (10 pixels or less: 1). The face name is kept only to
// name the font.
//
// It follows the device: Attach when the device is created (the glyph texture is managed,
// so it survives resets), Restore after each reset, Invalidate before one, Release before
// the device goes.
class TextFont {
public:
    static constexpr int kCellWidth = 6;
    static constexpr int kCellHeight = 10;

    TextFont(std::string_view face, uint32_t height, uint32_t flags);
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    Result Attach(Device* device);
    Result Restore();
    Result Invalidate();
    Result Release();

    // Draws text with its top-left corner at (x, y) in an 0xAARRGGBB colour: '\n' starts a
    // new line, '\r' is ignored. The device's blend, specular and texture settings are put
    // back afterwards. Needs a scene in progress.
    Result DrawText(float x, float y, uint32_t color, std::string_view text, uint32_t flags = 0);

    const std::string& Face() const { return face; }
    int Scale() const { return scale; }

private:
    std::string face;
    int scale;
    Device* device = nullptr;
    Texture* glyphs = nullptr;
};

// The glyph of a printable ASCII character: 9 rows of 5 bits, bit 4 the leftmost column.
const uint8_t* GlyphRows(char character);

}  // namespace gfx
