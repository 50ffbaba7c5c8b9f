/*
 * Renders one scroll layer into a texture and draws that texture as a quad. A refresh reads the
 * registers, brings the plane caches up to date, renders the texture if `dirty` is set and then
 * rewrites the quad; Draw only submits the result. Between refreshes, the VRAM, colour RAM and
 * window notifications do no drawing: they set `dirty` or pass the write to the caches, and the
 * next refresh does the work. Cell screens take their dots from up to four plane caches, while
 * bitmap screens read VRAM directly. Line scroll entries replace or shift the scroll and zoom
 * values line by line during rendering.
 */
#include "vdp2/scroll_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics/texture_size.h"
#include "vdp2/host_color.h"
#include "vdp2/line_color_screen.h"
#include "vdp2/vdp2.h"
#include "vdp2/video_memory.h"

namespace {

// One quad of four vertices, the size of both the buffer and each lock of it.
constexpr uint32_t kQuadBytes = 4 * gfx::kVertexStride;
constexpr uint32_t kColorCalculationAddAsIs = 1u << 8;  // CCCTL CCMD

// The 11-bit signed integer in bits 10-0 of a line scroll word.
int16_t SignedEleven(uint32_t word) { return int16_t(int16_t(uint16_t(word << 5)) >> 5); }

// Ratio 0 gives 255, fully opaque, and ratio 31 gives 7. A ratio above 31 would wrap around in the
// eight bits.
uint8_t QuadAlpha(uint8_t ratio) { return uint8_t(255 - 8 * ratio); }

// Calls `visit` with each colour cache entry a colour RAM write of `size` at `offset` changes
// in colour RAM mode `cramMode`: in mode 2 the even entry of each 24-bit colour it touches, in
// mode 0 also the mirror of an entry of the lower half.
template <typename Visit>
void ForEachWrittenEntry(int cramMode, uint32_t offset, int size, Visit&& visit) {
    if (cramMode == 3) return;
    // The last byte the write touches, so an access that spans several entries reports each of
    // them.
    const uint32_t last = offset + (size == 0 ? 1u : size == 1 ? 2u : 4u) - 1;
    if (cramMode == 2) {
        // Four bytes hold one colour: a byte written at offset 6 belongs to colour 1 and is
        // reported as entry 2.
        for (uint32_t color = offset / 4; color <= last / 4; ++color) visit(2 * color);
        return;
    }
    constexpr uint32_t kMirrorEntries = Vdp2::kCramMirror / 2;
    // Entries are two bytes each: a long at offset 8 covers bytes 8 to 11 and so entries 4 and 5.
    for (uint32_t entry = offset / 2; entry <= last / 2; ++entry) {
        visit(entry);
        if (cramMode == 0 && entry < kMirrorEntries) visit(entry + kMirrorEntries);
    }
}

}  // namespace

ScrollScreen::ScrollScreen(int layerId) : layerId(layerId) {}

ScrollScreen::~ScrollScreen() {
    ReleasePlaneCaches();
    ReleaseDeviceObjects();
}

// ---- device objects

gfx::Result ScrollScreen::InitDeviceObjects(Vdp2* owner, gfx::Device* graphicsDevice) {
    vdp2 = owner;
    device = graphicsDevice;
    const gfx::Result result = CreateTexture(textureWidth, textureHeight);
    if (gfx::Failed(result)) return result;
    return RestoreVertexBuffer();
}

// An existing buffer is kept, so repeated calls are harmless; without a device the call fails.
gfx::Result ScrollScreen::RestoreVertexBuffer() {
    if (vertexBuffer) return gfx::kOk;
    if (!device || gfx::Failed(device->CreateVertexBuffer(kQuadBytes, 0, gfx::kVertexFormat, gfx::kPoolDefault,
                                                          &vertexBuffer))) {
        // A null pointer here makes WriteQuad skip the lock until a later call succeeds.
        vertexBuffer = nullptr;
        return gfx::kFail;
    }
    return gfx::kOk;
}

gfx::Result ScrollScreen::ReleaseVertexBuffer() {
    if (vertexBuffer) vertexBuffer->Release();
    vertexBuffer = nullptr;
    return gfx::kOk;
}

void ScrollScreen::ReleaseDeviceObjects() {
    ReleaseVertexBuffer();
    if (texture) texture->Release();
    texture = nullptr;
}

// A size the device cannot fit (too large for its largest texture) becomes a square of the
// larger side made even, which the device then fits as far as it can.
gfx::Result ScrollScreen::CreateTexture(int32_t width, int32_t height) {
    // The old texture goes first, so after a failure there is none, and Lock and ClearTexture both
    // test for that.
    if (texture) texture->Release();
    texture = nullptr;
    // The wanted size is kept even without a device, and InitDeviceObjects creates the texture
    // from it later.
    textureWidth = width;
    textureHeight = height;
    if (!device) return gfx::kOk;
    uint32_t fittedWidth = uint32_t(std::max(width, 1)), fittedHeight = uint32_t(std::max(height, 1));
    gfx::FitTextureSize(*device, &fittedWidth, &fittedHeight, gfx::kFormatA1R5G5B5, gfx::kPoolManaged);
    if (int64_t(fittedWidth) < width || int64_t(fittedHeight) < height) {
        // A request of 704 x 511 that does not fit becomes max(704, 512), a 704 x 704 square.
        const int32_t side = std::max(width + (width & 1), height + (height & 1));
        fittedWidth = fittedHeight = uint32_t(std::max(side, 1));
    }
    const gfx::Result result = gfx::CreateFittedTexture(*device, fittedWidth, fittedHeight, 0, gfx::kFormatA1R5G5B5,
                                                        gfx::kPoolManaged, &texture);
    if (gfx::Failed(result)) {
        texture = nullptr;
        return result;
    }
    // The texture may differ from the size asked for. WriteQuad divides by the real size, so it is
    // read back here.
    textureWidth = int32_t(texture->Desc().width);
    textureHeight = int32_t(texture->Desc().height);
    return gfx::kOk;
}

void ScrollScreen::SetSize(int32_t width, int32_t height, int32_t outWidth, int32_t outHeight) {
    vdp2Width = width;
    vdp2Height = height;
    outputWidth = outWidth;
    outputHeight = outHeight;
    CreateTexture(width, height);
    // A new texture holds nothing of the picture yet, so the next refresh has to render.
    dirty = 1;
}

// ---- the refresh

void ScrollScreen::Update() {
    // Each refresh starts without blending; a ratio set afterwards through ApplyColorRatio
    // rewrites the quad.
    colorRatio = 0;
    ReadRegisters();
    if (priority == 0) {
        on = false;
        return;
    }
    // The negated comparison also turns away a NaN zoom. Leaving here keeps `dirty` as it is, so
    // pending changes are rendered once the screen is shown again.
    if (!on || !(zoomX > 0.00001f)) return;
    if (!bitmap) {
        // Must come before the redraws, because RedrawAll takes its addresses, sizes and colour
        // settings from planeSource.
        FillPlaneSource();
        for (const std::shared_ptr<PlaneCache>& cache : planeCaches) {
            if (!cache) continue;
            // A cache shared by two planes is redrawn at its first reference.
            if (cache->state == PlaneCache::kNamesListed) {
                // RedrawDirty is given no plane source, so the current control word is handed over
                // separately beforehand.
                cache->patternNameControl = patternNameControl;
                cache->RedrawDirty();
                dirty = 1;
            } else if (cache->state == PlaneCache::kFullRedraw) {
                cache->patternNameControl = patternNameControl;
                cache->RedrawAll(&planeSource);
                dirty = 1;
            }
        }
    }
    if (dirty) {
        if (window0Used || window1Used) RenderWindowed();
        else Render();
    }
    // Runs even when no texel changed, since the colour offset and the additive mode are read from
    // registers here and affect only the quad.
    WriteQuad();
}

// The ratio acts through the quad's alpha alone, so the texture needs no new render.
void ScrollScreen::ApplyColorRatio(uint8_t ratio) {
    colorRatio = ratio;
    WriteQuad();
}

// The quad's colours follow the colour offset when CLOFEN enables it for this screen.
void ScrollScreen::WriteQuad() {
    if (vdp2 && (vdp2->Register(Vdp2Register::CLOFEN) >> layerId) & 1) {
        ComputeColorOffset();
    } else {
        // White diffuse and black specular leave the texels' colours unchanged.
        diffuse = 0x00FFFFFF;
        specular = 0;
    }
    if (!vertexBuffer || !vdp2) return;
    void* data = nullptr;
    if (gfx::Failed(vertexBuffer->Lock(0, kQuadBytes, &data, 0))) return;
    const float w = float(outputWidth), h = float(outputHeight);
    // Only the displayed part of the texture is mapped: a display 320 wide in a texture 512 wide
    // ends at u = 0.625.
    const float u = float(vdp2->width) / float(std::max(textureWidth, 1));
    const float v = float(vdp2->height) / float(std::max(textureHeight, 1));
    // An additive screen blends by the texel's alpha alone, so its transparent dots add nothing.
    const uint8_t alpha = IsAdditive() ? 255 : QuadAlpha(colorRatio);
    // Both ways of setting `diffuse` leave its top byte 0, so the alpha can simply be merged in.
    const uint32_t color = diffuse | uint32_t(alpha) << 24;
    // Corners run round the rectangle from the top left, the order the two-triangle fan in Draw
    // needs.
    const gfx::Vertex quad[4] = {
        {0, 0, 0.5f, 1.0f, color, specular, 0, 0},
        {w, 0, 0.5f, 1.0f, color, specular, u, 0},
        {w, h, 0.5f, 1.0f, color, specular, u, v},
        {0, h, 0.5f, 1.0f, color, specular, 0, v},
    };
    std::memcpy(data, quad, sizeof quad);
    vertexBuffer->Unlock();
}

// Each offset register holds a 9-bit signed value: a negative one darkens that channel
// through the diffuse colour, a positive one brightens it through the specular colour.
void ScrollScreen::ComputeColorOffset() {
    // One bit per screen selects which of the two sets of offsets applies.
    const bool isSetB = (vdp2->Register(Vdp2Register::CLOFSL) >> layerId) & 1;
    const uint32_t first = isSetB ? Vdp2Register::COBR : Vdp2Register::COAR;
    uint32_t d = 0, s = 0;
    for (uint32_t channel = 0; channel < 3; ++channel) {
        // The three channel registers lie two bytes apart, and the first one read ends up in bits
        // 23-16.
        const uint32_t offset = vdp2->Register(first + 2 * channel) & 0x1FF;
        const bool isNegative = offset & 0x100;
        // Offset 0x1F0 is -16 and gives diffuse 0xF0 with specular 0; offset 0x020 is +32 and
        // gives diffuse 0xFF with specular 0x20. The lowest value, 0x100, gives diffuse 0.
        d = d << 8 | (isNegative ? offset & 0xFF : 0xFF);
        s = s << 8 | (isNegative ? 0 : offset & 0xFF);
    }
    diffuse = d;
    specular = s;
}

// WriteQuad and Draw both ask this, because the quad's alpha of 255 and the additive blend factors
// belong together.
bool ScrollScreen::IsAdditive() const {
    return colorCalculation && vdp2 && (vdp2->Register(Vdp2Register::CCCTL) & kColorCalculationAddAsIs);
}

// "Add as is" adds the screen's dots to what lies below; the source factor is the texel's
// alpha (the quad's is 255), so a transparent dot adds neither colour nor the offset.
void ScrollScreen::Draw(gfx::Device* target) {
    if (!on || !target) return;
    // The line colour screen goes first, so this screen's quad is blended over it.
    if (lineColor && lineColorScreen) lineColorScreen->Draw();
    const bool isAdditive = IsAdditive();
    if (isAdditive) {
        target->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
        target->SetState(gfx::kStateDestinationBlend, gfx::kBlendOne);
    }
    target->SetTexture(texture);
    target->SetVertexSource(vertexBuffer, gfx::kVertexStride);
    target->SetVertexFormat(gfx::kVertexFormat);
    target->DrawFromStream(gfx::kPrimitiveTriangleFan, 0, 2);
    if (isAdditive) {
        // Puts ordinary alpha blending back, as what is drawn next would otherwise be added too.
        target->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
        target->SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
    }
}

// ---- notifications

void ScrollScreen::OnWindowsChanged() {
    if (!vdp2) return;
    for (int w = 0; w < 2; ++w) {
        if ((w == 0 ? window0Used : window1Used) && vdp2->windowChanged[w]) {
            // RenderLines leaves the texture alone while a window table is too short for the
            // display. Clearing it now keeps the old window shape from showing in the meantime.
            ClearTexture();
            dirty = 1;
        }
    }
}

void ScrollScreen::ClearTexture() {
    if (!texture) return;
    gfx::LockedRect locked;
    if (gfx::Failed(texture->Lock(&locked))) return;
    // Pitch times the full texture height, so the rows and columns outside the displayed part are
    // cleared as well.
    std::memset(locked.bits, 0, size_t(locked.pitch) * texture->Desc().height);
    texture->Unlock();
}

void ScrollScreen::OnVramWrite(uint32_t offset, uint32_t, int size) {
    if (bitmap) {
        // The end address is exclusive. Both sides are widened to 64 bits so that the signed
        // bounds and the unsigned offset compare by value.
        if (!dirty && bitmapStart <= int64_t(offset) && int64_t(offset) < bitmapEnd) dirty = 1;
        return;
    }
    for (int plane = 0; plane < 4; ++plane) {
        PlaneCache* cache = planeCaches[plane].get();
        bool isSeen = false;
        // Planes with the same map address share a cache, which must hear of the write once, not
        // once for each plane.
        for (int earlier = 0; earlier < plane; ++earlier) isSeen |= planeCaches[earlier].get() == cache;
        // A cache waiting for a full redraw needs no tracking, since everything in it will be read
        // again anyway.
        if (cache && !isSeen && cache->state != PlaneCache::kFullRedraw) cache->OnVramWrite(offset, size, !vdp2 || vdp2->isCharPatternCheck);
    }
}

// The caches hold colour cache indices, looked up at render time, so a colour change only
// asks for a render, when an entry the write changes lies in a cache's value range.
void ScrollScreen::OnCramWrite(uint32_t offset, uint32_t, int size) {
    // A render is already due, and it will look the new colours up itself.
    if (dirty) return;
    if (bitmap) {
        // Colour counts 3 and up take no colours from colour RAM. The others keep no value range
        // for a bitmap, so any write asks for a render.
        if ((!vdp2 || vdp2->isCharPatternCheck) && colorCount < 3) dirty = 1;
        return;
    }
    ForEachWrittenEntry(vdp2 ? vdp2->CramMode() : 0, offset, size, [this](uint32_t index) {
        // The range test can ask for too much but not too little: with a range of 16 to 500, a
        // change to entry 100 causes a render even if no dot uses it.
        for (const std::shared_ptr<PlaneCache>& cache : planeCaches)
            if (cache && cache->valueMin <= index && index <= cache->valueMax) dirty = 1;
    });
}

// Compares and stores in one step, so a change is reported by one call only, and the caller must
// act on it then.
bool ScrollScreen::TakeWindowKeys() {
    const int32_t keys[2] = {WindowKey(window0Used, window0Area), WindowKey(window1Used, window1Area)};
    if (keys[0] == windowKeys[0] && keys[1] == windowKeys[1]) return false;
    windowKeys[0] = keys[0];
    windowKeys[1] = keys[1];
    return true;
}

// ---- plane caches

void ScrollScreen::ReleasePlaneCaches() {
    // A shared cache is destroyed when the last plane lets go of it.
    for (std::shared_ptr<PlaneCache>& cache : planeCaches) cache.reset();
}

// Only marks the caches; the next refresh of a visible cell screen does the redraw.
void ScrollScreen::RedrawAllPlanes() {
    for (const std::shared_ptr<PlaneCache>& cache : planeCaches)
        if (cache) cache->state = PlaneCache::kFullRedraw;
}

void ScrollScreen::SetPaletteOffsetOfPlanes(int32_t offset) {
    planeSource.paletteOffset = offset;
    for (const std::shared_ptr<PlaneCache>& cache : planeCaches)
        if (cache) {
            cache->SetPaletteOffset(offset);
            // The cached values are colour cache indices, so those computed with the old offset
            // are no longer right.
            cache->state = PlaneCache::kFullRedraw;
        }
}

// Gathers the settings that the caches read when they are set up or fully redrawn, so it has to
// run before either.
void ScrollScreen::FillPlaneSource() {
    planeSource.vram = vdp2 ? vdp2->Vram() : nullptr;
    planeSource.transparency = transparency;
    planeSource.cramMode = uint8_t(cramMode & 3);
    planeSource.colorCount = uint8_t(colorCount & 7);
    planeSource.planeWidth = planeWidth;
    planeSource.planeHeight = planeHeight;
    planeSource.patternNameControl = patternNameControl;
    planeSource.paletteOffset = cramOffset;
    for (int plane = 0; plane < 4; ++plane) planeSource.mapAddresses[plane] = uint32_t(mapAddresses[plane]);
}

void ScrollScreen::RebuildPlaneCaches() {
    // The slots must be empty first: the loops below fill only null ones, and a leftover would
    // keep a cache for old settings.
    ReleasePlaneCaches();
    FillPlaneSource();
    for (int plane = 0; plane < 4; ++plane) {
        // With map addresses A, B, A, B, planes 2 and 3 take the caches of planes 0 and 1, and
        // only two are created.
        for (int earlier = 0; earlier < plane && !planeCaches[plane]; ++earlier)
            if (mapAddresses[earlier] == mapAddresses[plane]) planeCaches[plane] = planeCaches[earlier];
        if (!planeCaches[plane])
            planeCaches[plane] = CreatePlaneCache(patternNameSize == 1, characterWidth == 16);
    }
    // A second pass, once every slot is filled; caches that have left the kNew state are not set
    // up again.
    for (int plane = 0; plane < 4; ++plane)
        if (planeCaches[plane]->state == PlaneCache::kNew) planeCaches[plane]->Setup(&planeSource, plane);
}

// Hands its results back through the references. For a plane shape other than the three below they
// stay untouched, so the caller has to give them starting values.
void ScrollScreen::GetPlaneGeometry(uint32_t& planeBytes, uint32_t& mapMask, uint32_t& shift) const {
    // By name size (one word first) and character size (16 x 16 first).
    struct Geometry {
        uint32_t planeBytes, mapMask;
    };
    constexpr Geometry kOnePage[4] = {{0x800, 0x1FF}, {0x2000, 0x7F}, {0x1000, 0x1FF}, {0x4000, 0x3F}};
    constexpr Geometry kTwoPages[4] = {{0x1000, 0x7F}, {0x4000, 0x1F}, {0x2000, 0x7F}, {0x8000, 0x1F}};
    constexpr Geometry kFourPages[4] = {{0x2000, 0x3F}, {0x8000, 0xF}, {0x4000, 0x1F}, {0x10000, 7}};
    const Geometry* table;
    if (planeWidth == 1 && planeHeight == 1) {
        table = kOnePage;
        shift = 0;
    } else if (planeWidth == 2 && planeHeight == 1) {
        table = kTwoPages;
        shift = 1;
    } else if (planeWidth == 2 && planeHeight == 2) {
        table = kFourPages;
        shift = 2;
    } else {
        return;
    }
    // Two-word names with 8 x 8 characters give index 3. In one page that is 64 x 64 names of 4
    // bytes, the 0x4000 of the first table.
    const Geometry& g = table[(patternNameSize == 1 ? 0 : 2) + (characterWidth == 16 ? 0 : 1)];
    planeBytes = g.planeBytes;
    mapMask = g.mapMask;
}

// ---- the line scroll table

void ScrollScreen::LoadLineScroll() {
    if (!lineScrollX && !lineScrollY && !lineZoom && !verticalCellScroll) return;
    // Each enabled item takes one long, in the order x, y, zoom; with all three an entry is 12
    // bytes.
    const uint32_t entrySize = 4 * (uint32_t(lineScrollX) + uint32_t(lineScrollY) + uint32_t(lineZoom));
    // An interval of 0 would keep the loop below from ever advancing.
    const int32_t interval = std::max(lineInterval, 1);
    const int32_t lines = std::clamp(vdp2Height, 0, int32_t(lineTable.size()));
    // Vertical cell scroll adds its entry to the y of each line, one entry per 8 lines.
    auto cellScroll = [&](int32_t line) -> int16_t {
        if (!verticalCellScroll) return 0;
        return SignedEleven(vdp2->ReadVram(uint32_t(verticalCellScrollTable) + uint32_t(line / 8) * 4, 1));
    };
    for (int32_t line = 0; line < lines; line += interval) {
        uint32_t at = uint32_t(lineScrollTable) + uint32_t(line / interval) * entrySize;
        int16_t x = 0, y = 0;
        float zoom = 0.0f;
        if (lineScrollX) {
            // Only the first word of the long is used, and its bits 10-0 are signed: 0x7FF is -1.
            // The second word is passed over.
            x = SignedEleven(vdp2->ReadVram(at, 1));
            at += 4;
        }
        if (lineScrollY) {
            y = SignedEleven(vdp2->ReadVram(at, 1));
            at += 4;
        }
        // Three integer bits, then the second word's high byte as a fraction: words 1 and 0x8000
        // give 1 + 128 / 255, about 1.502.
        if (lineZoom) zoom = float(vdp2->ReadVram(at, 1) & 7) + float(vdp2->ReadVram(at + 2, 1) >> 8) / 255.0f;
        // One table entry serves all lines of its interval, while the vertical cell scroll is
        // still looked up for each line.
        for (int32_t k = line; k < std::min(line + interval, lines); ++k) {
            LineScrollEntry entry{x, y, zoom};
            // The test compares the entry with its scrolled and wrapped position. For a width of
            // 512 and scrollX 20, an entry of 10 gives 30 and moves y up by one; an entry of 500
            // wraps to 8 and leaves y alone.
            if (bitmap && lineScrollY && entry.x < (int32_t(float(entry.x) + scrollX) & (bitmapWidth - 1)))
                entry.y = int16_t(entry.y - 1);
            entry.y = int16_t(entry.y + cellScroll(k));
            LineScrollEntry& kept = lineTable[size_t(k)];
            // Compared after all adjustments, so reloading an unchanged table causes no render.
            if (kept.x != entry.x || kept.y != entry.y || kept.zoom != entry.zoom) dirty = 1;
            kept = entry;
        }
    }
}

// ---- rendering

bool ScrollScreen::Lock(TexelView& view) {
    // On success the texture stays locked and the caller must unlock it. The view is cut to the
    // smallest of display, texture and line table, which lets RenderLines index rows and entries
    // by line without further tests.
    if (!texture) return false;
    const int32_t width = std::min(vdp2Width, int32_t(texture->Desc().width));
    const int32_t height = std::min({vdp2Height, int32_t(texture->Desc().height), int32_t(lineTable.size())});
    if (width <= 0 || height <= 0) return false;
    gfx::LockedRect locked;
    const gfx::Rect rect{0, 0, width, height};
    if (gfx::Failed(texture->Lock(&locked, &rect))) return false;
    view = {static_cast<uint16_t*>(locked.bits), locked.pitch, width, height};
    return true;
}

void ScrollScreen::SetPlaneSelectors() {
    // One page gives shift 9 and two give shift 10. Pages + 8 is right for these two values only,
    // so the clamp matters.
    const int32_t pagesX = std::clamp(planeWidth, 1, 2), pagesY = std::clamp(planeHeight, 1, 2);
    planeShiftX = pagesX + 8;
    planeShiftY = pagesY + 8;
    planeMaskX = pagesX * PlaneCache::kPageDots - 1;
    planeMaskY = pagesY * PlaneCache::kPageDots - 1;
    planeWidthDots = pagesX * PlaneCache::kPageDots;
    planeHeightDots = pagesY * PlaneCache::kPageDots;
}

void ScrollScreen::Render() { RenderLines(false); }

void ScrollScreen::RenderWindowed() { RenderLines(true); }

namespace {

// The spans of one line that a window lets the screen draw: inside the window (area set) or
// outside it.
template <typename DrawSpan>
void WindowSpans(const WindowLineSpan& entry, bool isInside, int32_t width, DrawSpan&& draw) {
    // The end is exclusive. For a span of 100 to 200 on a line of 320 dots, inside draws 100-199
    // and outside draws 0-99 and 200-319. A line on which the window is disabled counts as wholly
    // outside.
    if (isInside) {
        if (entry.enabled) draw(entry.startX, entry.endX);
        return;
    }
    if (!entry.enabled) {
        draw(0, width);
        return;
    }
    draw(0, entry.startX);
    draw(entry.endX, width);
}

}  // namespace

void ScrollScreen::RenderLines(bool isWindowed) {
    if (!vdp2) {
        dirty = 0;
        return;
    }
    // A table that does not cover the display yet is tried again at the next refresh.
    if (isWindowed) {
        // Returning here leaves `dirty` set, which is what brings about the new attempt.
        if (window0Used && vdp2->windowTables[0].size() < size_t(vdp2Height)) return;
        if (window1Used && vdp2->windowTables[1].size() < size_t(vdp2Height)) return;
    }
    TexelView view;
    if (!Lock(view)) {
        dirty = 0;
        return;
    }
    // Every line adds its entry to these starting values, so that the offsets do not pile up from
    // line to line.
    const float sx0 = scrollX, sy0 = scrollY;
    if (!bitmap) SetPlaneSelectors();
    for (int32_t line = 0; line < view.height; ++line) {
        const LineScrollEntry& entry = lineTable[size_t(line)];
        if (lineScrollX) scrollX = sx0 + float(entry.x);
        // Without line scroll Y the entry holds the vertical cell scroll alone.
        if (lineScrollY || (verticalCellScroll && !bitmap)) scrollY = sy0 + float(entry.y);
        if (lineZoom) zoomX = entry.zoom;
        uint16_t* row = view.Row(line);
        // Window edges may lie outside the view or in reverse order; clamping and the test for an
        // empty span keep the row writes in bounds.
        auto drawSpan = [&](int32_t a, int32_t b) {
            a = std::clamp(a, 0, view.width);
            b = std::clamp(b, 0, view.width);
            if (a >= b) return;
            if (bitmap) RenderBitmap(row, a, b, line);
            else RenderCellSpan(row, a, b, line);
        };
        if (!isWindowed) {
            drawSpan(0, view.width);
            continue;
        }
        // With both windows the union of what each lets through is drawn; the dots neither
        // lets through are cleared.
        std::fill(row, row + view.width, uint16_t(0));
        // Where both windows let a dot through it is drawn twice with the same result, as a texel
        // depends only on its line and column.
        if (window1Used) WindowSpans(vdp2->windowTables[1][size_t(line)], window1Area, view.width, drawSpan);
        if (window0Used) WindowSpans(vdp2->windowTables[0][size_t(line)], window0Area, view.width, drawSpan);
    }
    texture->Unlock();
    dirty = 0;
}

namespace {

template <bool IsDirectColor, bool IsUnitZoom>
void CellDots(uint16_t* row, int32_t a, int32_t b, float zoom, float scroll, int32_t shift, int32_t mask,
              const uint16_t* const values[2], const uint16_t* colorCache) {
    for (int32_t x = a; x < b; ++x) {
        // The template flags settle the zoom and colour form before the loop starts, so neither is
        // tested for each dot.
        const int32_t sx = IsUnitZoom ? int32_t(float(x) + scroll) : int32_t(float(x) * zoom + scroll);
        // The bit above the plane's width picks the left or right plane. With shift 9, position
        // 600 is dot 88 of the right one, and -1 wraps to its last dot.
        const uint16_t* plane = values[(sx >> shift) & 1];
        row[x] = plane ? PlaneTexel(plane[sx & mask], IsDirectColor, colorCache) : 0;
    }
}

}  // namespace

void ScrollScreen::RenderCellSpan(uint16_t* row, int32_t a, int32_t b, int32_t line) {
    const int32_t y = lineScrollY ? int32_t(scrollY) : int32_t(scrollY + float(int32_t(float(line) * zoomY)));
    const int32_t planeRow = (y >> planeShiftY) & 1;
    const int32_t inPlaneRow = y & planeMaskY;
    const uint16_t* values[2] = {};
    for (int column = 0; column < 2; ++column) {
        // Caches 0 and 1 are the upper pair of planes, 2 and 3 the lower pair.
        const PlaneCache* cache = planeCaches[size_t(planeRow * 2 + column)].get();
        // A cache of another plane size than the screen's (not rebuilt yet) shows nothing.
        if (cache && cache->width > planeMaskX && cache->height > inPlaneRow) values[column] = cache->Row(inPlaneRow);
    }
    const bool isDirectColor = colorCount == 3 || colorCount == 4;
    // A zoom that equals 1 to three decimals takes the loop without the multiplication.
    const bool isUnitZoom = int32_t(zoomX * 1000.0f) == 1000;
    const uint16_t* cache = vdp2->colorCache;
    if (isDirectColor) {
        if (isUnitZoom) CellDots<true, true>(row, a, b, zoomX, scrollX, planeShiftX, planeMaskX, values, cache);
        else CellDots<true, false>(row, a, b, zoomX, scrollX, planeShiftX, planeMaskX, values, cache);
    } else {
        if (isUnitZoom) CellDots<false, true>(row, a, b, zoomX, scrollX, planeShiftX, planeMaskX, values, cache);
        else CellDots<false, false>(row, a, b, zoomX, scrollX, planeShiftX, planeMaskX, values, cache);
    }
}

void ScrollScreen::RenderBitmap(uint16_t* row, int32_t a, int32_t b, int32_t line) {
    const int32_t w = bitmapWidth, h = bitmapHeight;
    if (w <= 0 || h <= 0) return;
    float sy = scrollY;
    // The same rule as for cells: a line scroll Y entry replaces the line number.
    if (!lineScrollY) sy += float(int32_t(float(line) * zoomY));
    const int32_t y = int32_t(sy);
    const int32_t sx = int32_t(scrollX);
    const uint32_t rowBytes = uint32_t(w) * BitsPerDot(colorCount) / 8;
    // The sum is made in 64 bits so that it cannot wrap before the test below. Masking with h - 1
    // wraps the row and relies on a height that is a power of two.
    const uint64_t base = uint64_t(uint32_t(mapAddresses[0])) + uint64_t(rowBytes) * uint32_t(y & (h - 1));
    // A row that starts past VRAM is not drawn and keeps its texels; one that starts inside and
    // runs over the end wraps through `read`.
    if (base >= Vdp2::kVramSize) return;
    const uint8_t* vram = vdp2->Vram();
    const bool isUnitZoom = int32_t(zoomX * 100.0f) == 100;
    // The bitmap column of texture dot x: the scrolled position wraps inside the row.
    auto column = [&](int32_t x) {
        const int32_t d = isUnitZoom ? x : int32_t(float(x) * zoomX);
        // With a width of 512, scroll 500 and dot 20 give 520, which wraps to column 8.
        return uint32_t(sx + d) & uint32_t(w - 1);
    };
    auto read = [&](uint32_t offset, int size) { return ReadWrapped(vram, Vdp2::kVramMask, uint32_t(base) + offset, size); };
    const bool isPalette = colorCount < 3;
    // Palette dots name colours of the screen's block of the colour cache; colour RAM mode
    // 3 has no colours, so they are not written at all.
    if (isPalette && cramMode == 3) return;
    auto palette = [&](uint32_t n) {
        // The offset counts blocks of 256 colours. Offset 1 and colour 5 give index 261, or entry
        // 522 in mode 2, where a colour takes two entries.
        const uint32_t index = uint32_t(cramOffset) * 256 + n;
        return vdp2->colorCache[(cramMode == 2 ? 2 * index : index) % Vdp2::kPaletteColors];
    };
    // The bitmap palette applies to 16 and 256 colours only; an 11-bit code selects its colour by
    // itself.
    const uint32_t block = uint32_t(bitmapPalette) * 256;
    switch (colorCount) {
    case 0:
        for (int32_t x = a; x < b; ++x) {
            const uint32_t c = column(x);
            // Two dots share a byte: column 5 is the low nibble of byte 2, column 4 its high
            // nibble.
            const uint32_t byte = read(c / 2, 0);
            const uint32_t code = (c & 1) ? byte & 0xF : byte >> 4;
            row[x] = transparency && code == 0 ? 0 : palette(block + code);
        }
        break;
    case 1:
        for (int32_t x = a; x < b; ++x) {
            const uint32_t code = read(column(x), 0);
            row[x] = transparency && code == 0 ? 0 : palette(block + code);
        }
        break;
    case 2:
        // Transparent only when the whole 11-bit colour code is 0.
        for (int32_t x = a; x < b; ++x) {
            const uint32_t code = read(2 * column(x), 1) & 0x7FF;
            row[x] = transparency && code == 0 ? 0 : palette(code);
        }
        break;
    case 3:
        for (int32_t x = a; x < b; ++x) {
            const uint32_t d = read(2 * column(x), 1);
            // For direct colours the top bit marks a visible dot, so black with that bit set is
            // still drawn.
            row[x] = transparency && !(d & 0x8000) ? 0 : HostColorFromRgb555(d);
        }
        break;
    case 4:
        for (int32_t x = a; x < b; ++x) {
            const uint32_t d = read(4 * column(x), 2);
            row[x] = transparency && !(d & 0x80000000u) ? 0 : HostColorFromRgb888(d);
        }
        break;
    // Other colour counts write nothing, so the row keeps what it held.
    default:
        break;
    }
}
