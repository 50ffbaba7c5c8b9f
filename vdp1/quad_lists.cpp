#include "vdp1/vdp1_renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/texture_size.h"

// Quads are routed into nine built lists, one per VDP2 sprite priority register (list 8 is
// never filled), as long as the plot's weighted drawing cost stays within kPlotFillScreens, swapped
// with the displayed lists at a frame change and drawn by the front end in priority order.
// Under user clipping the front end draws the picture twice: pass 2
// into the render target, pass 3 into the back buffer; the clip quad then copies the
// rectangle from the render target, so quads of clip mode 2 show only inside it and mode 3
// only outside.

namespace {

// The bounding box of `count` vertices inside a width x height output, in pixels; an empty
// box still counts one pixel each way.
struct Box {
    double width, height;
};
Box ClippedBox(const gfx::Vertex* vertices, int count, double width, double height) {
    double left = vertices[0].x, right = left, top = vertices[0].y, bottom = top;
    for (int i = 1; i < count; ++i) {
        left = std::min<double>(left, vertices[i].x);
        right = std::max<double>(right, vertices[i].x);
        top = std::min<double>(top, vertices[i].y);
        bottom = std::max<double>(bottom, vertices[i].y);
    }
    return {std::clamp(right, 0.0, width) - std::clamp(left, 0.0, width) + 1,
            std::clamp(bottom, 0.0, height) - std::clamp(top, 0.0, height) + 1};
}

double TriangleArea(const gfx::Vertex& a, const gfx::Vertex& b, const gfx::Vertex& c) {
    return std::abs((double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y)) / 2;
}

// An upper bound on what the device does to draw the quad: a fan fills at most the area of
// its two triangles and at most its box inside the output, and sets up each row of the box;
// a line steps once per pixel of its box's longer side.
double DrawCost(const SpriteQuad& quad, double width, double height) {
    const gfx::Vertex* v = quad.vertices;
    auto lineCost = [&](const gfx::Vertex& a, const gfx::Vertex& b) {
        const gfx::Vertex ends[2] = {a, b};
        const Box box = ClippedBox(ends, 2, width, height);
        return std::max(box.width, box.height);
    };
    switch (quad.kind) {
        case SpriteQuad::kFan: {
            const Box box = ClippedBox(v, 4, width, height);
            const double area = TriangleArea(v[0], v[1], v[2]) + TriangleArea(v[0], v[2], v[3]);
            return std::min(area, box.width * box.height) + box.height;
        }
        case SpriteQuad::kPolyline:
            return lineCost(v[0], v[1]) + lineCost(v[1], v[2]) + lineCost(v[2], v[3]) + lineCost(v[3], v[0]);
        default: return lineCost(v[0], v[1]);
    }
}

// What each of the quad's pixels costs the device beside a replace-mode flat one: a texture,
// a vertex alpha below opaque (the device blends), colours that differ between its vertices
// or a specular colour (the device interpolates and adds them).
double PixelWeight(const SpriteQuad& quad) {
    const int count = quad.kind == SpriteQuad::kLine ? 2 : 4;
    bool isBlended = false, isShaded = false;
    for (int i = 0; i < count; ++i) {
        const gfx::Vertex& v = quad.vertices[i];
        isBlended = isBlended || (v.diffuse >> 24) != 0xFF;
        isShaded = isShaded || (v.specular & 0xFFFFFF) != 0 || v.diffuse != quad.vertices[0].diffuse;
    }
    return Vdp1Renderer::FillWeight(quad.textureSlot >= 0, isBlended, isShaded);
}

}  // namespace

void Vdp1Renderer::AddQuad(SpriteQuad& quad) {
    const double cost = DrawCost(quad, outputWidth, outputHeight) * PixelWeight(quad);
    if (plotFill + cost > kPlotFillScreens * double(outputWidth) * double(outputHeight)) return;
    plotFill += cost;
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
