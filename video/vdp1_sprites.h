#pragma once

#include "video/frame_composition.h"
#include "vdp1/vdp1_renderer.h"

// The VDP1 renderer's quad lists as the frame composition draws them among the screens, and
// its user-clip pass.
class RendererLayer : public SpriteLayer {
public:
    explicit RendererLayer(Vdp1Renderer& renderer) : renderer(renderer) {}

    void DrawQuadList(gfx::Device* device, int list, int pass) override { renderer.DrawQuadList(device, list, pass); }
    void DrawClipQuad(gfx::Device*) override { renderer.DrawClipQuad(); }
    bool IsUserClipActive() const override { return renderer.isUserClipActive; }
    gfx::Texture* ClipTarget() override { return renderer.renderTarget; }
    // Colour RAM changes reach the cached textures only while the renderer's CRAM
    // invalidation switch is set (nothing sets it) and the textures are valid.
    void OnCramWritten() override {
        if (renderer.isCramInvalidation && renderer.areTexturesValid) renderer.InvalidateTextures();
    }

private:
    Vdp1Renderer& renderer;
};
