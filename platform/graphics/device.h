#pragma once

#include "platform/graphics/graphics_types.h"
#include "platform/graphics/resources.h"

#include <array>
#include <cstdint>
#include <memory>

namespace gfx {

class FrameSink;
class Rasterizer;

// The software drawing device. It draws pre-transformed vertices (triangle fans and line
// lists) into its back buffer or into a render-target texture, with the rules of
// rasterizer.cpp, and Present hands the back buffer to the frame sink of the presentation
// parameters. Everything runs on the caller's thread; results are deterministic.
//
// Loss: a device is operational, lost (nothing can be restored yet: TestLoss
// answers kDeviceLost) or ready for Reset (kDeviceNotReset). Losses come from the frame sink
// or from tests through Lose; drawing while lost succeeds and draws nothing. Reset is
// refused (kInvalidCall) while default-pool resources (vertex buffers, render targets) live.
//
// Reset and creation put every state to its default: culling counter-clockwise, no blending
// (source ONE, destination ZERO), specular off, Gouraud shading, no depth buffer; the stage
// modulates texture and diffuse for colour and alpha with clamped, point-sampled texels.
class Device : public RefCounted {
public:
    Device(const PresentSettings& parameters, DeviceType type, uint32_t behaviour,
           const DeviceCaps& caps);

    Result TestLoss() const;
    Result Reset(const PresentSettings& parameters);
    Result Present();

    const DeviceCaps& Caps() const { return caps; }
    const PresentSettings& Parameters() const { return parameters; }

    // Fills the viewport of the render target with color (0x00RRGGBB; alpha is not stored).
    Result Clear(uint32_t color);
    Result BeginScene();
    Result EndScene();
    Result SetViewport(const Viewport& viewport);
    Result GetViewport(Viewport* viewport) const;

    // The back buffer is the render target after creation and Reset. Setting a target
    // resets the viewport to the whole target. The depth surface must be null.
    Result GetRenderTarget(Surface** surface);
    Result SetRenderTarget(Surface* surface, Surface* depth);

    Result SetState(RenderState state, uint32_t value);
    Result GetState(RenderState state, uint32_t* value) const;
    Result SetStageState(StageState state, uint32_t value);
    // The texture drawn with (the device keeps no reference); null reads opaque white.
    Result SetTexture(Texture* texture);
    Texture* GetTexture() const { return texture; }
    // kVertexFormat is the only vertex format.
    Result SetVertexFormat(uint32_t format);
    // The buffer DrawFromStream reads (the device keeps no reference); stride kVertexStride.
    Result SetVertexSource(VertexBuffer* buffer, uint32_t stride);
    // Draws count primitives from the vertex source, from vertex start on.
    Result DrawFromStream(PrimitiveType type, uint32_t start, uint32_t count);
    // Draws count primitives from vertices in memory, stride bytes apart (kVertexStride).
    Result DrawFromMemory(PrimitiveType type, uint32_t count, const void* vertices,
                           uint32_t stride);
    // The hardware cursor does not exist on this device: the position is only kept, and
    // CursorX/CursorY give it back.
    void SetCursorPosition(int x, int y, uint32_t flags);
    int CursorX() const { return cursorX; }
    int CursorY() const { return cursorY; }

    // Managed textures: A1R5G5B5; render targets: R5G6B5 with kUsageRenderTarget in the
    // default pool. One level; each side 1 to the caps' maximum.
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         Format format, Pool pool, Texture** texture);
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t format, Pool pool,
                              VertexBuffer** buffer);

    // Loss as a frame sink or a test causes it: Lose makes the device lost; MakeRestorable
    // lets the next TestLoss answer kDeviceNotReset.
    void Lose();
    void MakeRestorable();

    // The rasteriser's fast paths give the same pixels as its general path; tests switch
    // them off to prove it.
    void SetFastPathsEnabled(bool isEnabled);

    // For tests and sinks: the back buffer's pixels (0x00RRGGBB).
    const Surface& BackBuffer() const { return *backBuffer; }
    int LiveDefaultResources() const { return liveDefaultResources; }

private:
    friend class Texture;
    friend class VertexBuffer;
    ~Device() override;

    enum class Condition { kOperational, kLost, kRestorable };

    void ResetStates();
    Result Draw(PrimitiveType type, uint32_t count, const uint8_t* vertices, size_t available,
                uint32_t stride);
    void Forget(Texture* texture);
    void Forget(VertexBuffer* buffer);

    PresentSettings parameters;
    DeviceType type;
    uint32_t behaviour;
    DeviceCaps caps;
    Condition condition = Condition::kOperational;
    std::unique_ptr<Surface> backBuffer;
    Surface* renderTarget = nullptr;
    Texture* renderTargetTexture = nullptr;  // the texture owning renderTarget, or null
    Viewport viewport;
    bool isInScene = false;
    std::array<uint32_t, kRenderStateCount> renderStates{};
    std::array<uint32_t, kStageStateCount> stageStates{};
    Texture* texture = nullptr;
    VertexBuffer* streamSource = nullptr;
    uint32_t streamStride = 0;
    int liveDefaultResources = 0;
    int cursorX = 0;
    int cursorY = 0;
    std::unique_ptr<Rasterizer> rasterizer;
};

}  // namespace gfx
