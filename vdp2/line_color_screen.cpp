/*
 * Fills the output rectangle with a texture one texel wide, drawn as a fan of two triangles.
 * SetSize builds that texture but needs the device from Attach, so Attach comes first; Draw then
 * uses the stored texture and output size.
 */
#include "vdp2/line_color_screen.h"

#include "platform/graphics/texture_size.h"

int LineColorScreen::Attach(gfx::Device* graphicsDevice, Vdp2* owner) {
    device = graphicsDevice;
    vdp2 = owner;
    return 0;
}

void LineColorScreen::SetSize(int32_t width, int32_t lineCount, int32_t outWidth, int32_t outHeight) {
    vdp2Width = width;
    vdp2Lines = lineCount;
    lines = lineCount;
    outputWidth = outWidth;
    outputHeight = outHeight;
    CreateTexture();
}

// Releasing the old texture first lets SetSize run again without leaking one. With no device, no
// lines or a failed creation, texture is left null.
void LineColorScreen::CreateTexture() {
    ReleaseTexture();
    if (!device || lines <= 0) return;
    if (gfx::Failed(gfx::CreateFittedTexture(*device, 1, uint32_t(lines), 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged,
                                             &texture)))
        texture = nullptr;
}

void LineColorScreen::ReleaseTexture() {
    if (texture) texture->Release();
    texture = nullptr;
}

void LineColorScreen::Draw() {
    if (!enabled || !device) return;
    const float w = float(outputWidth), h = float(outputHeight);
    const gfx::Vertex quad[4] = {
        {0, 0, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0, 0},
        {w, 0, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1, 0},
        {w, h, 0.5f, 1.0f, 0xFFFFFFFF, 0, 1, 1},
        {0, h, 0.5f, 1.0f, 0xFFFFFFFF, 0, 0, 1},
    };
    device->SetTexture(texture);
    device->SetVertexFormat(gfx::kVertexFormat);
    device->DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, quad, gfx::kVertexStride);
}
