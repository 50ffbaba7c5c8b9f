#pragma once

#include "platform/graphics/graphics_types.h"
#include "platform/graphics/resources.h"

#include <array>
#include <cstdint>

namespace gfx {

// What one draw call needs of the device state.
struct DrawState {
    Surface* target = nullptr;
    Rect scissor;                     // inside the target
    const Surface* texture = nullptr; // null reads opaque white
    uint32_t cullMode = kCullNone;
    bool isBlendEnabled = false;
    uint32_t sourceBlend = kBlendOne;
    uint32_t destinationBlend = kBlendZero;
    bool isSpecularEnabled = false;
};

// Turns triangles and lines into pixels. The rules are in rasterizer.cpp, in one place.
class Rasterizer {
public:
    void FillRect(Surface& target, const Rect& rect, uint32_t color);
    void DrawTriangle(const DrawState& state, const Vertex& a, const Vertex& b, const Vertex& c);
    void DrawLine(const DrawState& state, const Vertex& a, const Vertex& b);

    // The fast paths give the same pixels as the general one; tests switch them off to
    // prove it.
    void SetFastPathsEnabled(bool isEnabled) { areFastPathsEnabled = isEnabled; }

    // Per-channel colour tables for a texture format under a constant diffuse and specular
    // colour: field value -> final 8-bit channel. Built on demand, kept while the key holds.
    struct ColorTables {
        uint32_t key[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
        std::array<uint8_t, 64> red{}, green{}, blue{};
    };

private:
    bool areFastPathsEnabled = true;
    ColorTables tables;
};

}  // namespace gfx
