#pragma once

#include <cstdint>

#include "platform/graphics/device.h"

class Vdp2;

// The drawing side of the VDP2 line colour screen: a texture one texel wide with one texel
// per display line, stretched over the output area behind a screen that asks for line
// colour. Nothing enables it or writes its texels yet, so it draws nothing; the composition
// builds, sizes and attaches it like the other screens.
class LineColorScreen {
public:
    LineColorScreen() = default;
    // The texture is released by the composition when the device goes (ReleaseTexture).
    virtual ~LineColorScreen() = default;
    LineColorScreen(const LineColorScreen&) = delete;
    LineColorScreen& operator=(const LineColorScreen&) = delete;

    int Attach(gfx::Device* graphicsDevice, Vdp2* owner);
    void SetSize(int32_t width, int32_t lineCount, int32_t outWidth, int32_t outHeight);
    // A texture of 1 x lines texels; its result is not used.
    void CreateTexture();
    void ReleaseTexture();
    // Only while enabled.
    void Draw();

    Vdp2* vdp2 = nullptr;
    gfx::Device* device = nullptr;
    gfx::Texture* texture = nullptr;
    int32_t lines = 224;
    int32_t vdp2Width = 0, vdp2Lines = 0, outputWidth = 0, outputHeight = 0;
    bool enabled = false;
};
