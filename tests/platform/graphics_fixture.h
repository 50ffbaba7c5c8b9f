/*
 * Gives each graphics test its own graphics system, software device and frame sink, and helpers
 * that draw small scenes and read the resulting pixels. The constructor creates the device and
 * sets the display states, so a test starts from a known state and changes only what it examines.
 * The quad helper builds four vertices and passes them to the general draw helper, which wraps
 * them in a scene; the result is then read straight from the back buffer. Textures made here
 * belong to the test, which must release them.
 */
#pragma once

#include "platform/graphics/device.h"
#include "platform/graphics/graphics_system.h"
#include "platform/graphics/headless_frame_sink.h"

#include <gtest/gtest.h>

#include <vector>

// A windowed software device on the headless adapter, with the render and stage states the
// display code sets after every reset: no culling, SRCALPHA/INVSRCALPHA blending, specular
// on, texture x diffuse for colour and alpha.
class GraphicsTest : public ::testing::Test {
protected:
    explicit GraphicsTest(uint32_t width = 16, uint32_t height = 16) {
        system = new gfx::GraphicsSystem({gfx::HeadlessAdapter()});
        EXPECT_EQ(system->CreateDevice(0, gfx::kDeviceHardware, &sink,
                                       gfx::kCreateSoftwareVertexProcessing | gfx::kCreateMultithreaded,
                                       Settings(width, height), &device),
                  gfx::kOk);
        SetDisplayStates();
    }
    ~GraphicsTest() override {
        // The device goes before the system that created it; the sink is a member, so it outlives
        // both.
        if (device) device->Release();
        system->Release();
    }

    static gfx::PresentSettings Settings(uint32_t width, uint32_t height) {
        gfx::PresentSettings settings;
        settings.backBufferWidth = width;
        settings.backBufferHeight = height;
        settings.backBufferFormat = gfx::kFormatX8R8G8B8;
        return settings;
    }

    void SetDisplayStates() {
        device->SetState(gfx::kStateCullMode, gfx::kCullNone);
        device->SetState(gfx::kStateAlphaBlendEnable, 1);
        device->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
        device->SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
        device->SetState(gfx::kStateSpecularEnable, 1);
    }

    // A texture of the given texels (row by row).
    gfx::Texture* MakeTexture(uint32_t width, uint32_t height, const std::vector<uint16_t>& texels,
                              gfx::Format format = gfx::kFormatA1R5G5B5) {
        // The caller receives the reference and must release it.
        gfx::Texture* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(width, height, 1, 0, format, gfx::kPoolManaged, &texture), gfx::kOk);
        gfx::LockedRect locked;
        EXPECT_EQ(texture->Lock(&locked), gfx::kOk);
        // The pitch counts bytes while the pointer steps in 16-bit texels, hence the halving: with
        // a pitch of 16, row 1 starts at index 8, even if the texture is only 4 texels wide.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                static_cast<uint16_t*>(locked.bits)[y * locked.pitch / 2 + x] = texels[y * width + x];
        texture->Unlock();
        return texture;
    }

    static gfx::Vertex At(float x, float y, uint32_t diffuse = 0xFFFFFFFF, uint32_t specular = 0,
                          float u = 0, float v = 0) {
        return {x, y, 0.5f, 1.0f, diffuse, specular, u, v};
    }

    // An axis-aligned quad as a fan of two triangles, texture coordinates 0..u1, 0..v1.
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t diffuse = 0xFFFFFFFF,
                  uint32_t specular = 0, float u1 = 1, float v1 = 1, float u0 = 0, float v0 = 0) {
        // The corners run around the quad from the top left, so the fan gives triangles 0-1-2 and
        // 0-2-3, which share the diagonal from (x0, y0) to (x1, y1).
        gfx::Vertex quad[4] = {At(x0, y0, diffuse, specular, u0, v0), At(x1, y0, diffuse, specular, u1, v0),
                               At(x1, y1, diffuse, specular, u1, v1), At(x0, y1, diffuse, specular, u0, v1)};
        Draw(gfx::kPrimitiveTriangleFan, 2, quad);
    }

    // Opens and closes a scene of its own, so it belongs outside any scene the test has begun.
    void Draw(gfx::PrimitiveType type, uint32_t count, const gfx::Vertex* vertices) {
        EXPECT_EQ(device->BeginScene(), gfx::kOk);
        EXPECT_EQ(device->DrawFromMemory(type, count, vertices, gfx::kVertexStride), gfx::kOk);
        EXPECT_EQ(device->EndScene(), gfx::kOk);
    }

    // There is no range check: x and y must lie inside the back buffer.
    uint32_t Pixel(int x, int y) const { return device->BackBuffer().Row32(y)[x]; }

    // The back buffer as rows of characters: '.' for the colour given, '#' for any other.
    std::vector<std::string> Coverage(uint32_t background = 0) const {
        std::vector<std::string> rows;
        const gfx::Surface& buffer = device->BackBuffer();
        for (int y = 0; y < buffer.Height(); ++y) {
            std::string row;
            // The comparison is exact, so a pixel drawn in the background's own colour also counts
            // as '.'.
            for (int x = 0; x < buffer.Width(); ++x) row += buffer.Row32(y)[x] == background ? '.' : '#';
            rows.push_back(row);
        }
        return rows;
    }

    gfx::HeadlessFrameSink sink;
    gfx::GraphicsSystem* system = nullptr;
    gfx::Device* device = nullptr;
};
