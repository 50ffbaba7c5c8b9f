// gfx-scene OUT.png: draws a fixed scene with the software graphics device on a 256 x 192
// back buffer and writes the presented frame as PNG. The scene: textured quads (plain and
// with a colour offset), a Gouraud quad, a half-transparent quad, an additive quad with
// transparent texels, a picture drawn into an R5G6B5 render target and then as a texture,
// Gouraud lines and a line of status text. Tests compare its output with a golden file.
#include <cstdio>
#include <string>

#include "platform/graphics/device.h"
#include "platform/graphics/graphics_system.h"
#include "platform/graphics/headless_frame_sink.h"
#include "platform/graphics/text_font.h"

namespace {

gfx::Vertex At(float x, float y, uint32_t diffuse, uint32_t specular = 0, float u = 0, float v = 0) {
    return {x, y, 0.5f, 1.0f, diffuse, specular, u, v};
}

void Quad(gfx::Device& device, float x0, float y0, float x1, float y1, uint32_t diffuse,
          uint32_t specular = 0) {
    gfx::Vertex quad[4] = {At(x0, y0, diffuse, specular, 0, 0), At(x1, y0, diffuse, specular, 1, 0),
                           At(x1, y1, diffuse, specular, 1, 1), At(x0, y1, diffuse, specular, 0, 1)};
    device.DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, quad, gfx::kVertexStride);
}

// 8 x 8 texels: white and red cells, the last texel transparent black.
gfx::Texture* Checkerboard(gfx::Device& device) {
    gfx::Texture* texture = nullptr;
    device.CreateTexture(8, 8, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged, &texture);
    gfx::LockedRect locked;
    texture->Lock(&locked);
    auto* texels = static_cast<uint16_t*>(locked.bits);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) texels[y * 8 + x] = (x + y) % 2 ? 0xFC00 : 0xFFFF;
    texels[63] = 0;
    texture->Unlock();
    return texture;
}

void DrawScene(gfx::Device& device) {
    device.SetState(gfx::kStateCullMode, gfx::kCullNone);
    device.SetState(gfx::kStateAlphaBlendEnable, 1);
    device.SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
    device.SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
    device.SetState(gfx::kStateSpecularEnable, 1);
    device.SetVertexFormat(gfx::kVertexFormat);
    gfx::Texture* checkerboard = Checkerboard(device);

    // The render target first: a dark blue square with a Gouraud triangle.
    gfx::Texture* target = nullptr;
    gfx::Surface* targetSurface = nullptr;
    gfx::Surface* backBuffer = nullptr;
    device.CreateTexture(64, 64, 1, gfx::kUsageRenderTarget, gfx::kFormatR5G6B5, gfx::kPoolDefault, &target);
    target->GetSurface(&targetSurface);
    device.GetRenderTarget(&backBuffer);
    device.SetRenderTarget(targetSurface, nullptr);
    device.Clear(0x000080);
    device.BeginScene();
    gfx::Vertex triangle[3] = {At(32, 4, 0xFFFF8000), At(60, 60, 0xFF00FF80), At(4, 60, 0xFF8000FF)};
    device.DrawFromMemory(gfx::kPrimitiveTriangleFan, 1, triangle, gfx::kVertexStride);
    device.EndScene();
    device.SetRenderTarget(backBuffer, nullptr);

    device.Clear(0x203040);
    device.BeginScene();
    device.SetTexture(checkerboard);
    Quad(device, 8, 8, 72, 72, 0xFFFFFFFF);                // plain
    Quad(device, 80, 8, 144, 72, 0xFF808080, 0x00004000);  // darkened, green added
    device.SetTexture(nullptr);
    gfx::Vertex gouraud[4] = {At(152, 8, 0xFFFF0000), At(248, 8, 0xFF00FF00), At(248, 72, 0xFF0000FF),
                              At(152, 72, 0xFFFFFFFF)};
    device.DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, gouraud, gfx::kVertexStride);
    Quad(device, 40, 40, 200, 100, 0x80FFFF00);            // half-transparent yellow

    device.SetState(gfx::kStateSourceBlend, gfx::kBlendOne);
    device.SetState(gfx::kStateDestinationBlend, gfx::kBlendOne);
    device.SetTexture(checkerboard);
    Quad(device, 8, 110, 72, 174, 0xFFFFFFFF, 0x00202020); // additive, transparent texel too
    device.SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
    device.SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);

    device.SetTexture(target);
    Quad(device, 88, 110, 152, 174, 0xFFFFFFFF);
    device.SetTexture(nullptr);
    gfx::Vertex lines[8] = {At(160, 110, 0xFFFF0000), At(248, 174, 0xFF0000FF),
                            At(160, 174, 0xFF00FF00), At(248, 110, 0xFFFFFFFF),
                            At(160, 142, 0xFFFFFF00), At(248, 142, 0xFF00FFFF),
                            At(204, 110, 0xFFFF00FF), At(204, 174, 0xFFFFFFFF)};
    device.DrawFromMemory(gfx::kPrimitiveLineList, 4, lines, gfx::kVertexStride);

    gfx::TextFont font("Terminal", 10, 0);
    font.Attach(&device);
    font.DrawText(8, 180, 0xFFFFFF00, "gfx-scene 0123\r\n");
    font.Release();
    device.EndScene();

    targetSurface->Release();
    backBuffer->Release();
    target->Release();
    checkerboard->Release();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gfx-scene OUT.png\n");
        return 2;
    }
    gfx::HeadlessFrameSink sink;
    auto* system = new gfx::GraphicsSystem({gfx::HeadlessAdapter()});
    gfx::PresentSettings settings;
    settings.backBufferWidth = 256;
    settings.backBufferHeight = 192;
    settings.backBufferFormat = gfx::kFormatX8R8G8B8;
    gfx::Device* device = nullptr;
    if (gfx::Failed(system->CreateDevice(0, gfx::kDeviceHardware, &sink,
                                         gfx::kCreateSoftwareVertexProcessing, settings, &device))) {
        std::fprintf(stderr, "gfx-scene: cannot create the device\n");
        return 1;
    }
    DrawScene(*device);
    device->Present();
    device->Release();
    system->Release();
    std::string error;
    if (!sink.WritePng(argv[1], &error)) {
        std::fprintf(stderr, "gfx-scene: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
