#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/graphics/device.h"
#include "vdp2/plane_cache.h"
#include "vdp2/plane_texels.h"

class LineColorScreen;
class Vdp2;

// The per-line view of a screen with line scroll, line zoom or vertical cell scroll.
struct LineScrollEntry {
    int16_t x = 0;
    int16_t y = 0;
    float zoom = 0.0f;
};

// One background screen: each refresh decodes its VDP2 registers (ReadRegisters, per
// screen), renders the screen in software into one A1R5G5B5 texture when something it shows
// changed, and draws that texture as one pre-transformed quad over the output area, with the
// colour offset in its diffuse (darkening) and specular (brightening) colours and the colour
// calculation ratio in its alpha.
//
// Cell screens read their picture from four plane caches (planes A-D of a 2 x 2 map, every
// map coordinate wrapping with a period of two planes); planes with equal map addresses
// share one cache. Bitmap screens read VRAM directly. VRAM writes only mark caches or the
// screen dirty, and colour RAM writes only mark the screen dirty, so decoding happens once
// per refresh at most.
class ScrollScreen {
public:
    static constexpr int kLayerRbg0 = 4;
    static constexpr int32_t kNoKey = -1;
    static constexpr int32_t kViewKeyUnset = 99999;
    static constexpr int32_t kWindowKeyUnset = 100;

    explicit ScrollScreen(int layerId);
    virtual ~ScrollScreen();
    ScrollScreen(const ScrollScreen&) = delete;
    ScrollScreen& operator=(const ScrollScreen&) = delete;

    // One screen refresh: decode, redraw the plane caches that need it, render when dirty,
    // colour offset, and the quad.
    virtual void Update();
    // The VDP2 display size and the output size; recreates the texture and sets dirty.
    virtual void SetSize(int32_t vdp2Width, int32_t vdp2Height, int32_t outputWidth, int32_t outputHeight);
    virtual void Draw(gfx::Device* device);
    // A used window's table changed: the texture is cleared and rendered again.
    virtual void OnWindowsChanged();
    virtual void ReadRegisters() = 0;
    virtual void Render();
    virtual void RenderWindowed();
    // Every texel 0, transparent black.
    virtual void ClearTexture();

    // Keeps both, creates the texture at the current texture size and the vertex buffer.
    gfx::Result InitDeviceObjects(Vdp2* owner, gfx::Device* graphicsDevice);
    gfx::Result RestoreVertexBuffer();
    gfx::Result ReleaseVertexBuffer();
    // Releases the texture and the vertex buffer when the device goes.
    void ReleaseDeviceObjects();

    uint8_t GetColorRatio() const { return colorRatio; }
    // Takes another screen's ratio: the quad is rewritten, nothing is rendered.
    void ApplyColorRatio(uint8_t ratio);

    // From the listener: `offset` is the byte offset in VRAM or colour RAM, told before the
    // value is stored.
    virtual void OnVramWrite(uint32_t offset, uint32_t value, int size);
    virtual void OnCramWrite(uint32_t offset, uint32_t value, int size);

    const PlaneCache* Plane(int index) const { return planeCaches[size_t(index & 3)].get(); }
    gfx::Texture* Texture() const { return texture; }
    gfx::VertexBuffer* Vertices() const { return vertexBuffer; }

    // The device objects and the VDP2.
    gfx::Device* device = nullptr;
    gfx::Texture* texture = nullptr;
    gfx::VertexBuffer* vertexBuffer = nullptr;
    int32_t textureWidth = 512, textureHeight = 300;
    Vdp2* vdp2 = nullptr;
    // Drawn first when lineColor is set; the composition's.
    LineColorScreen* lineColorScreen = nullptr;

    // The layout last used to build the plane caches.
    struct LayoutKeys {
        int32_t colorCount = kNoKey, characterSize = kNoKey, planeWidth = kNoKey, planeHeight = kNoKey;
        bool bitmap = false, transparency = false;
        uint16_t cramMode = 0xFFFF;
        int32_t mapAddresses[4] = {kNoKey, kNoKey, kNoKey, kNoKey};
        uint16_t patternNameSize = 0;
        // The control word's bits that change how one-word names decode: CNSM, SPLT, SPCN.
        uint16_t patternNameBits = 0xFFFF;
    } layoutKeys;
    // What a bitmap's picture depends on besides VRAM and the view: size, colour count,
    // palette, colour RAM mode and offset, transparency and start.
    struct BitmapKeys {
        int32_t width = kNoKey, height = kNoKey, colorCount = kNoKey, palette = kNoKey;
        int32_t cramMode = kNoKey, cramOffset = kNoKey, start = kNoKey;
        bool transparency = false;

        bool operator==(const BitmapKeys&) const = default;
    } bitmapKeys;
    // Scroll X, scroll Y, zoom X, zoom Y of the last refresh, each as int(value x 100).
    int32_t viewKeys[4] = {kViewKeyUnset, kViewKeyUnset, kViewKeyUnset, kViewKeyUnset};
    // Per window: 0 unused, else 1 plus 2 when the screen is drawn inside it (WindowKey).
    int32_t windowKeys[2] = {kWindowKeyUnset, kWindowKeyUnset};
    // The line scroll, line zoom and vertical cell scroll switches and interval (SCRCTL's six
    // bits) of the last refresh.
    int32_t scrollControlKey = kNoKey;

    bool bitmap = false;
    int32_t colorCount = 0;  // 0 16, 1 256, 2 2048, 3 32,768 (RGB555), 4 16M (RGB888)
    int32_t characterWidth = 0, characterHeight = 0;
    int32_t planeWidth = 0, planeHeight = 0;  // pages of 512 x 512 dots
    int32_t mapWidth = 0, mapHeight = 0;      // planes
    int32_t planeWidthDots = 0, planeHeightDots = 0;
    float scrollX = 0, scrollY = 0;
    float zoomX = 0, zoomY = 0;  // map dots per output dot
    bool lineZoom = false, lineScrollY = false, lineScrollX = false;
    int32_t lineInterval = 1;
    bool verticalCellScroll = false;
    int32_t lineScrollTable = 0, verticalCellScrollTable = 0;
    int32_t bitmapWidth = 0, bitmapHeight = 0;
    int32_t bitmapPalette = 0;
    int32_t bitmapStart = -1, bitmapEnd = 0;  // VRAM bytes, end exclusive
    bool colorCalculation = false;
    uint8_t colorRatio = 0;  // 0-31
    const int layerId;       // bit number in CLOFEN and CLOFSL
    int32_t cramOffset = 0;
    bool transparency = false;
    int32_t mapAddresses[4] = {};  // planes A-D; in bitmap mode the first is the bitmap
    uint16_t patternNameSize = 0;  // 1 one-word names, 0 two words
    uint16_t patternNameControl = 0;
    uint16_t cramMode = 0;
    int32_t window0Used = 0, window1Used = 0;
    bool window0Area = false, window1Area = false;  // true: drawn inside the window
    std::array<LineScrollEntry, 512> lineTable{};
    bool lineColor = false;
    int32_t vdp2Width = 320, vdp2Height = 224;
    int32_t outputWidth = 800, outputHeight = 600;
    uint8_t priority = 0;  // 0 switches the screen off
    bool on = false;
    uint32_t diffuse = 0x00FFFFFF, specular = 0;
    int32_t dirty = 0;
    int32_t planeShiftX = 9, planeShiftY = 9;
    int32_t planeMaskX = 0x1FF, planeMaskY = 0x1FF;

protected:
    static int32_t WindowKey(int32_t used, bool area) { return used ? 1 + 2 * int32_t(area) : 0; }
    // Whether the window keys differ from the windows now read; stores them when they do.
    bool TakeWindowKeys();
    void ReleasePlaneCaches();
    void RebuildPlaneCaches();
    // Every cache waits for a full decode.
    void RedrawAllPlanes();
    void SetPaletteOffsetOfPlanes(int32_t offset);
    // Plane bytes, map mask and shift of the current plane size, name size and character
    // size; other plane sizes leave the outputs as they are.
    void GetPlaneGeometry(uint32_t& planeBytes, uint32_t& mapMask, uint32_t& shift) const;
    void LoadLineScroll();
    void ComputeColorOffset();
    // Whether Draw adds the quad to what lies below: colour calculation on with CCCTL's "add
    // as is".
    virtual bool IsAdditive() const;
    gfx::Result CreateTexture(int32_t width, int32_t height);
    // The colour offset, then the four vertices.
    void WriteQuad();
    // Texels a .. b-1 of a texture row for display line i.
    void RenderBitmap(uint16_t* row, int32_t a, int32_t b, int32_t line);
    void RenderCellSpan(uint16_t* row, int32_t a, int32_t b, int32_t line);

private:
    bool Lock(TexelView& view);
    void SetPlaneSelectors();
    void FillPlaneSource();
    void RenderLines(bool isWindowed);

    std::shared_ptr<PlaneCache> planeCaches[4];
    PlaneSource planeSource;
};

// The VDP2's per-screen field "bits hi-lo of a register".
constexpr uint32_t RegisterField(uint16_t value, int high, int low) {
    return (uint32_t(value) >> low) & ((1u << (high - low + 1)) - 1);
}
