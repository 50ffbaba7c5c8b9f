#include "vdp1/vdp1_renderer.h"

#include "platform/graphics/texture_size.h"

// Quads are routed into nine built lists, one per VDP2 sprite priority register (list 8 is
// never filled), swapped with the displayed lists at a frame change and drawn by the front
// end in priority order. Under user clipping the front end draws the picture twice: pass 2
// into the render target, pass 3 into the back buffer; the clip quad then copies the
// rectangle from the render target, so quads of clip mode 2 show only inside it and mode 3
// only outside.

void Vdp1Renderer::AddQuad(SpriteQuad& quad) {
    quad.userClipMode = isUserClipActive ? uint8_t((command.CMDPMOD >> 9) & 3) : 0;
    int list = quad.listIndex;
    if (routingMode == 1) list = 0;
    else if (routingMode == 2) list = topPriorityList;
    builtLists[size_t(list) % kListCount].push_back(quad);
}

void Vdp1Renderer::DrawQuadList(gfx::Device* target, int list, int pass) {
    if (!target || list < 0 || list >= 8) return;
    const QuadList& quads = displayedLists[size_t(list)];
    if (quads.empty() || spritePriorities[list] == 0) return;
    target->SetVertexFormat(gfx::kVertexFormat);
    target->SetTexture(nullptr);
    for (const SpriteQuad& quad : quads) {
        if (isUserClipActive && quad.userClipMode != 0 && quad.userClipMode != pass) continue;
        switch (quad.kind) {
            case SpriteQuad::kFan:
                target->SetTexture(quad.textureSlot >= 0 ? cache[size_t(quad.textureSlot)].texture : nullptr);
                target->DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, quad.vertices, gfx::kVertexStride);
                break;
            case SpriteQuad::kPolyline:
                target->SetTexture(nullptr);
                for (int i = 0; i < 4; ++i) {
                    const gfx::Vertex edge[2] = {quad.vertices[i], quad.vertices[(i + 1) % 4]};
                    target->DrawFromMemory(gfx::kPrimitiveLineList, 1, edge, gfx::kVertexStride);
                }
                break;
            case SpriteQuad::kLine:
                target->SetTexture(nullptr);
                target->DrawFromMemory(gfx::kPrimitiveLineList, 1, quad.vertices, gfx::kVertexStride);
                break;
        }
    }
}

int Vdp1Renderer::DrawClipQuad() {
    if (!isUserClipActive) return -1;
    if (device && renderTarget) {
        device->SetVertexFormat(gfx::kVertexFormat);
        device->SetTexture(renderTarget);
        device->DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, userClipQuad, gfx::kVertexStride);
        device->SetTexture(nullptr);
    }
    return 0;
}

void Vdp1Renderer::CreateRenderTarget() {
    if (renderTarget || !device) return;
    gfx::Surface* surface = nullptr;
    if (gfx::Failed(device->GetRenderTarget(&surface)) || !surface) return;
    const uint32_t width = uint32_t(surface->Width()), height = uint32_t(surface->Height());
    surface->Release();
    gfx::Texture* texture = nullptr;
    if (!gfx::Failed(gfx::CreateFittedTexture(*device, width, height, gfx::kUsageRenderTarget, gfx::kFormatR5G6B5,
                                              gfx::kPoolDefault, &texture)))
        renderTarget = texture;
}

void Vdp1Renderer::ReleaseRenderTarget() {
    if (renderTarget) renderTarget->Release();
    renderTarget = nullptr;
}

void Vdp1Renderer::ReleaseDeviceObjects() {
    ReleaseTextures();
    for (QuadList& list : builtLists) list.clear();
    for (QuadList& list : displayedLists) list.clear();
    ReleaseRenderTarget();
    device = nullptr;
}

void Vdp1Renderer::Resize(int vdp2Width, int vdp2Height, int outputWidth, int outputHeight) {
    frameBufferWidth = float(vdp2Width);
    frameBufferHeight = float(vdp2Height);
    this->outputWidth = float(outputWidth);
    this->outputHeight = float(outputHeight);
    UpdateScale();
    ReleaseRenderTarget();
    CreateRenderTarget();
}

void Vdp1Renderer::OnTvModeChanged() { UpdateScale(); }

void Vdp1Renderer::UpdateScale() {
    scaleX = outputWidth / frameBufferWidth;
    scaleY = outputHeight / frameBufferHeight;
    const int tvMode = vdp1 ? vdp1->TVMR & 3 : 0;
    // TV mode 0 draws one VDP1 dot per two display dots in hi-res and double density.
    if (tvMode == 0 && frameBufferWidth >= 639.0f) scaleX *= 2.0f;
    if (tvMode == 0 && frameBufferHeight >= 446.0f) scaleY *= 2.0f;
    isSixteenBitPixel = tvMode == 0 || tvMode == 2;
}
