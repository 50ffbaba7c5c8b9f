/*
 * Draws text as one textured quad per visible character. Attach paints the glyphs once into a grid
 * texture, and DrawText turns each byte into a grid cell, the cell into texture coordinates, and
 * moves a pen along the line. CellOf and the painting loop must agree on the grid order, cells
 * running left to right and then down from the space character.
 */
#include "platform/graphics/text_font.h"

#include <algorithm>

namespace gfx {
namespace {

constexpr int kColumns = 16;  // glyphs per row of the glyph texture
constexpr int kRows = 6;      // 96 cells: ' ' to '~' and '?' for the rest
constexpr int kGlyphRows = 9;
constexpr int kTextureWidth = kColumns * TextFont::kCellWidth;
constexpr int kTextureHeight = kRows * TextFont::kCellHeight;

int CellOf(char character) {
    // Unsigned, so that bytes from 0x80 up cannot turn negative where char is signed. 'A' (0x41)
    // gives cell 33, which is column 1 of row 2.
    unsigned char c = static_cast<unsigned char>(character);
    return (c >= 0x20 && c <= 0x7E ? c : '?') - 0x20;
}

}  // namespace

// The division drops the remainder: height 25 gives scale 2, and height 9 gives 0, which max
// raises to 1.
TextFont::TextFont(std::string_view face, uint32_t height, uint32_t)
    : face(face), scale(std::max(1, int(height) / kCellHeight)) {}

TextFont::~TextFont() { Release(); }

Result TextFont::Attach(Device* newDevice) {
    // Attaching again first drops the old glyph texture, so its reference is not lost when the
    // pointer is overwritten.
    Release();
    if (!newDevice) return kInvalidCall;
    // Usage 0 matters: a render target would refuse the Lock below.
    Result result = newDevice->CreateTexture(kTextureWidth, kTextureHeight, 1, 0, kFormatA1R5G5B5,
                                             kPoolManaged, &glyphs);
    if (Failed(result)) return result;
    device = newDevice;
    LockedRect locked;
    if (Failed(glyphs->Lock(&locked))) return kFail;
    auto* texels = static_cast<uint16_t*>(locked.bits);
    // Stops after '~', leaving the last cell blank. Only set bits are written, since new texels
    // are already 0; the sixth column and tenth row of a cell stay clear and space the characters
    // apart.
    for (int cell = 0; cell < kColumns * kRows - 1; ++cell) {
        const uint8_t* rows = GlyphRows(char(0x20 + cell));
        int left = cell % kColumns * kCellWidth, top = cell / kColumns * kCellHeight;
        for (int y = 0; y < kGlyphRows; ++y)
            for (int x = 0; x < 5; ++x)
                if (rows[y] & (0x10 >> x)) texels[(top + y) * kTextureWidth + left + x] = 0xFFFF;
    }
    glyphs->Unlock();
    return kOk;
}

Result TextFont::Restore() { return device ? kOk : kInvalidCall; }

Result TextFont::Invalidate() { return kOk; }

// Can be called repeatedly, as Attach and the destructor rely on. The font itself takes no device
// reference, only the one on its texture.
Result TextFont::Release() {
    if (glyphs) glyphs->Release();
    glyphs = nullptr;
    device = nullptr;
    return kOk;
}

Result TextFont::DrawText(float x, float y, uint32_t color, std::string_view text, uint32_t) {
    if (!device || !glyphs) return kInvalidCall;
    const RenderState saved[] = {kStateAlphaBlendEnable, kStateSourceBlend, kStateDestinationBlend,
                                 kStateSpecularEnable};
    uint32_t values[4];
    // Saved before the first change, so that the end of the function can put the caller's values
    // back.
    for (int i = 0; i < 4; ++i) device->GetState(saved[i], &values[i]);
    Texture* texture = device->GetTexture();
    device->SetState(kStateAlphaBlendEnable, 1);
    device->SetState(kStateSourceBlend, kBlendSourceAlpha);
    device->SetState(kStateDestinationBlend, kBlendInverseSourceAlpha);
    device->SetState(kStateSpecularEnable, 0);
    device->SetTexture(glyphs);
    device->SetVertexFormat(kVertexFormat);

    Result result = kOk;
    float penX = x, penY = y;
    const float w = float(kCellWidth * scale), h = float(kCellHeight * scale);
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            penX = x;
            penY += h;
            continue;
        }
        int cell = CellOf(c);
        // For 'A', column 1 and row 2 give u0 = 6 / 96 and v0 = 20 / 60.
        float u0 = float(cell % kColumns * kCellWidth) / kTextureWidth;
        float v0 = float(cell / kColumns * kCellHeight) / kTextureHeight;
        float u1 = u0 + float(kCellWidth) / kTextureWidth, v1 = v0 + float(kCellHeight) / kTextureHeight;
        Vertex quad[4] = {{penX, penY, 0.5f, 1.0f, color, 0, u0, v0},
                          {penX + w, penY, 0.5f, 1.0f, color, 0, u1, v0},
                          {penX + w, penY + h, 0.5f, 1.0f, color, 0, u1, v1},
                          {penX, penY + h, 0.5f, 1.0f, color, 0, u0, v1}};
        // A space draws nothing but still moves the pen. A failed draw leaves the loop rather than
        // the function, so the settings below are still restored.
        if (c != ' ') result = device->DrawFromMemory(kPrimitiveTriangleFan, 2, quad, kVertexStride);
        if (Failed(result)) break;
        penX += w;
    }

    for (int i = 0; i < 4; ++i) device->SetState(saved[i], values[i]);
    device->SetTexture(texture);
    return result;
}

}  // namespace gfx
