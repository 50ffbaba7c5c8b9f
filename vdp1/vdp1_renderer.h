#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "bus/frame_bound.h"
#include "platform/graphics/device.h"
#include "vdp1/vdp1.h"

class Vdp2;

// One drawn VDP1 command: four vertices already in output pixels.
struct SpriteQuad {
    static constexpr uint32_t kNoKey = 0xFFFFFFFF;
    enum Kind : int { kFan = 0, kPolyline = 1, kLine = 2 };

    uint32_t key[2] = {kNoKey, kNoKey};  // CMDCOLR and CMDSRCA of a sprite
    gfx::Vertex vertices[4] = {};
    int kind = kFan;
    uint8_t listIndex = 0;       // sprite priority register number 0-7
    uint8_t colorCalcIndex = 0;  // colour-calculation ratio register number 0-7
    uint8_t userClipMode = 0;    // 0 unclipped, else CMDPMOD bits 10-9
    uint8_t colorDataMsb = 1;    // 1 direct RGB colour data, 0 colour-bank data
    // The texture-cache slot whose texture the quad shows, or -1: a quad drawn after its slot
    // was reused shows the slot's new texture.
    int textureSlot = -1;
};

// One slot of the sprite texture cache, keyed by the command that converted it.
struct TextureCacheEntry {
    uint16_t CMDCOLR = 0, CMDSRCA = 0, CMDSIZE = 0;
    gfx::Texture* texture = nullptr;  // owned
    uint32_t width = 1, height = 1;   // the texture's real size
    // When a quad last referred to the slot, on the renderer's use clock (0: never).
    uint64_t lastUse = 0;
};

// The drawing side of the VDP1, owned by it and called from inside its register writes and
// its frame change: walks the command table into quad lists (one per sprite priority
// register), converts character patterns into cached textures while a device is attached,
// follows the plot trigger and frame-buffer change registers and draws the displayed lists
// on the device.
class Vdp1Renderer {
public:
    static constexpr int kListCount = 9;
    static constexpr int kCacheSize = 1800;
    static constexpr int kCommandLimit = 2000;
    // Upper bounds on the work of one frame, however often a program asks for a plot (a
    // PTMR store in a loop, an SCU DMA into PTMR) or whatever its table holds. A plot starts
    // only while a whole walk of kCommandLimit + 1 commands fits in the frame's commands;
    // past that the request is held and runs once at the frame change. Past the frame's
    // texels a sprite keeps the texture it has (or none) and its pattern stays written, so
    // a later plot converts it. The texture store frees its least recently used textures to
    // stay within its bytes, never one the walk in progress uses.
    // The chip reads a command's 32 bytes a word a clock at 28.6 MHz, so it could walk some
    // 29,800 commands in a frame: four walks of a whole table lie below that. It reads at
    // most about a texel a clock, some 477,000 a frame: the texels hold 2^19, 10% more.
    static constexpr int kFrameCommandBudget = 4 * (kCommandLimit + 1);
    static constexpr uint32_t kFrameTexelBudget = 1u << 19;
    static constexpr size_t kTextureStoreBytes = size_t(32) << 20;
    // What one plot's lists may cost the device to draw, in screens of the output size of
    // replace-mode flat pixels (the pixels its quads may fill, the rows they set up, the steps
    // of its lines, each weighted by what it costs the device beside such a pixel,
    // FillWeight): past it a quad is not kept, so a table of thousands of polygons over the
    // whole screen cannot hold every presented picture for seconds. The chip fills at most a
    // pixel a clock at 28.6 MHz, some 477,000 pixels or 6.6 screens of 320 x 224 a frame: the
    // bound holds some 2.4 times that in replace mode, a screen of the costliest pixels.
    static constexpr double kPlotFillScreens = 16;
    // What a pixel costs the device beyond a replace-mode flat one (1), as bench/sprite-fill
    // measures them: a texel fetched, a blend with the frame (half-transparent, half-luminance
    // and shadow draws, or texels with alpha), colours interpolated (Gouraud shading). A
    // distorted quad costs what a rectangle of its pixels costs.
    static constexpr double kFillCostTextured = 1.5;
    static constexpr double kFillCostBlended = 3.5;
    static constexpr double kFillCostShaded = 8.5;
    static constexpr double FillWeight(bool isTextured, bool isBlended, bool isShaded) {
        return 1 + (isTextured ? kFillCostTextured : 0) + (isBlended ? kFillCostBlended : 0) +
               (isShaded ? kFillCostShaded : 0);
    }
    enum State : int { kIdle = 0, kDraw = 1, kErase = 2, kChange = 3 };

    using QuadList = std::vector<SpriteQuad>;

    Vdp1Renderer();
    ~Vdp1Renderer();
    Vdp1Renderer(const Vdp1Renderer&) = delete;
    Vdp1Renderer& operator=(const Vdp1Renderer&) = delete;

    // Empties the built lists and keeps the pointers (none owned); a null VDP2 reads as
    // registers and colours 0, a null device leaves every sprite untextured.
    void Attach(Vdp1* vdp1, Vdp2* vdp2, gfx::Device* device);

    // The VDP1's register writes: a plot request (walked now, or held past the frame's
    // commands), TVMR bits 2-0 changed, after every word write of a register. ExecutePlot
    // walks the command table whatever the frame has left. A request held, and a write that
    // leaves PTMR as it was, cost a test each: a DMA of PTMR words makes millions a frame.
    void RequestPlot() {
        if (commandsWalked.IsHolding() || !commandsWalked.Has(kCommandLimit + 1)) commandsWalked.Hold();
        else ExecutePlot();
    }
    void ExecutePlot();
    void OnTvModeChanged();
    void OnRegisterWritten() {
        if (vdp1 && vdp1->PTMR != lastPtmr) OnPlotTriggerChanged();
    }
    // The per-game options of the disc's settings.
    void SetFrameOptions(int routingMode, int edsrShift);
    void SetTextureOptions(int maxTextureCount, int bankCheck);
    void SetSpriteChecks(int normalSpriteCheck, int scaledSpriteCheck, int distortedSpriteCheck);
    void InvalidateTextures();

    // The frame change, once per emulated frame in this order; ExecSwap is true when the
    // lists were swapped (also when an overflowed plot kept the displayed ones). Before it
    // the frame loop renews the frame's bounds (ListFrameBounds: the commands walked, then
    // the texels), which runs a held plot request, whose lists the swap then shows as if it
    // had run in the frame it was made in.
    void ListFrameBounds(FrameBounds& list);
    void OnFrameBufferControl();
    bool ExecSwap();
    void ExecuteErase();
    void SwapQuadLists();

    // Quad lists and drawing (quad_lists.cpp).
    void AddQuad(SpriteQuad& quad);
    void DrawQuadList(gfx::Device* target, int list, int pass);
    int DrawClipQuad();
    void CreateRenderTarget();
    void ReleaseRenderTarget();
    // Releases the textures and the render target, empties the lists and forgets the device.
    void ReleaseDeviceObjects();
    void Resize(int vdp2Width, int vdp2Height, int outputWidth, int outputHeight);

    // The commands (sprite_commands.cpp), on the current command.
    void DrawNormalSprite();
    void DrawScaledSprite();
    void DrawDistortedSprite();
    void DrawPolygon();
    SpriteQuad FourCornerQuad(float growX, float growY) const;
    void DrawPolyline();
    void DrawLine();
    void SetUserClipping();
    void SetSystemClipping();
    void SetLocalCoordinates();
    // Splits a colour-bank code by the VDP2 sprite type into the quad's list and
    // colour-calculation indices, clears its colour-data MSB flag and masks the code.
    void DecodeSpriteColor(SpriteQuad& quad, uint32_t& code) const;

    // Textures (sprite_textures.cpp). InsertTexture gives the slot filled, -1 when the walk
    // in progress uses every slot.
    TextureCacheEntry* FindTexture(const Vdp1Command& command);
    int InsertTexture(const TextureCacheEntry& entry);
    gfx::Texture* CreateTexture(uint32_t width, uint32_t height, uint32_t* realWidth, uint32_t* realHeight);
    void UpdateTexture(SpriteQuad& quad, TextureCacheEntry& entry, uint16_t srca, uint16_t colr,
                       uint32_t width, uint32_t height, bool force);
    void ReleaseTextures();
    // A reset drops a plot request held for the frame change.
    void DropHeldPlot() { commandsWalked.DropHeld(); }

    // The work of this frame (since the last frame change) and the texture store, read by
    // tests and benchmarks.
    int CommandsWalkedThisFrame() const { return int(commandsWalked.Spent()); }
    uint32_t TexelsConvertedThisFrame() const { return texelsConverted.Spent(); }
    size_t TextureStoreBytes() const { return textureBytes; }
    // The drawing cost of the built lists, in output pixels of replace-mode flat fill.
    double PlotFill() const { return plotFill; }
    bool IsPlotHeld() const { return commandsWalked.IsHolding(); }

    // The colour offset and colour calculation folded into the built quads' colours.
    void ApplySpriteColorCalc();

    // State, open to the picture, the front end (the F3 routing mode) and tests.
    int routingMode = 0;
    int edsrShift = 1;
    int state = kIdle;
    bool isSixteenBitPixel = true;
    std::array<QuadList, kListCount> builtLists;
    std::array<QuadList, kListCount> displayedLists;
    int16_t localX = 0, localY = 0;
    bool isAutomaticDrawing = false;
    float frameBufferWidth = 320, frameBufferHeight = 224, outputWidth = 800, outputHeight = 600;
    float scaleX = 2.5f, scaleY = 600.0f / 224.0f;
    bool isUserClipActive = false;
    gfx::Texture* renderTarget = nullptr;  // R5G6B5, the size of the device's target
    gfx::Vertex userClipQuad[4] = {};
    bool isSwapPending = false;
    bool isBankCheck = true;
    bool isCramInvalidation = false;  // nothing sets it
    // Whether cached textures may be reused without conversion: cleared by
    // InvalidateTextures, set again by a plot that ended normally.
    bool areTexturesValid = true;
    Vdp1Command command;              // the entry being executed
    uint16_t lastPtmr = 0;
    std::vector<TextureCacheEntry> cache;  // read only: SetSlot changes a slot
    int ringIndex = 0;  // the slot last filled
    // Counts the quads' references to texture slots; walkStart is its value when the walk in
    // progress (or the last one) started, so a slot used since is in use.
    uint64_t useClock = 0, walkStart = 0;
    int systemClipX = 0, systemClipY = 0;
    int userClipLeft = 0, userClipTop = 0, userClipRight = 0, userClipBottom = 0;
    int conversionCounts[6] = {};
    std::vector<uint32_t> convertedAddresses;
    bool isNormalSpriteCheck = true, isScaledSpriteCheck = false, isDistortedSpriteCheck = false;
    uint8_t spritePriorities[8] = {};
    int topPriorityList = 0;
    bool isOverflow = false;
    int commandCount = 0;  // commands walked by the last plot

private:
    void OnPlotTriggerChanged();
    void RunCommand(int code);
    void FinishPlot();
    void ReportPlot() const;
    void ReadSpritePriorities();
    void UpdateScale();
    uint16_t Vdp2Reg(uint32_t offset) const;
    uint16_t ColorCacheEntry(uint32_t index) const;
    // The colour cache index of palette colour `code`: in colour RAM modes 2 and 3 a colour
    // takes two entries.
    uint32_t PaletteIndex(uint32_t code) const;
    // The sprite commands' common tail: texture, texture coordinates, colours and the list.
    void FinishSprite(SpriteQuad& quad, uint32_t width, uint32_t height, bool force, uint32_t baseChannel);
    void AcquireTexture(SpriteQuad& quad, uint32_t width, uint32_t height, bool force);
    bool ConvertPattern(SpriteQuad& quad, TextureCacheEntry& entry, int mode, uint32_t start,
                        uint32_t width, uint32_t height);
    bool HasTexelsLeft(uint32_t width, uint32_t height) const {
        return uint64_t(width) * height <= texelsConverted.Left();
    }
    // The least recently used slot that no quad of the walk in progress refers to (holding
    // a texture, when `needsTexture`), empty slots first in ring order; -1 when none is.
    // Within a walk a slot only ever becomes the walk's and only the walk's slots gain
    // textures, so once none is left none comes back before the next walk: the answer is
    // kept, and a table of thousands of new sprites does not look at every slot for each.
    int ReusableSlot(bool needsTexture);
    // FindTexture's keys of a slot: with the bank check CMDSRCA, CMDSIZE and CMDCOLR, without
    // it the first two.
    static uint64_t BankKey(uint16_t colr, uint16_t srca, uint16_t size) {
        return uint64_t(1) << 48 | uint64_t(srca) << 32 | uint64_t(size) << 16 | colr;
    }
    static uint64_t PatternKey(uint16_t srca, uint16_t size) { return uint64_t(srca) << 16 | size; }
    // Puts `entry` into the slot, which keeps slotKeys true; every change of a slot's keys
    // goes through here (or IndexSlots, after all of them changed).
    void SetSlot(int slot, const TextureCacheEntry& entry);
    void IndexSlots();
    std::array<std::pair<uint64_t, int>, 2> SlotKeys(int slot) const;
    // Frees the least recently used textures the walk in progress does not use until
    // `bytes` more fit in the store; a slot freed loses its keys too. False when they don't.
    bool MakeTextureRoom(size_t bytes);
    void ReleaseTexture(TextureCacheEntry& entry);
    void ColorUntextured(SpriteQuad& quad, bool isPolygon);
    bool IsTraced() const { return vdp1 && vdp1->logEnabled; }

    Vdp1* vdp1 = nullptr;
    Vdp2* vdp2 = nullptr;
    gfx::Device* device = nullptr;
    FrameBound commandsWalked{"VDP1 commands walked", uint32_t(kFrameCommandBudget)};
    FrameBound texelsConverted{"VDP1 texels converted", kFrameTexelBudget};
    size_t textureBytes = 0;  // of every texture in the cache
    // Both keys of every slot with the slot, so FindTexture gives the first slot in slot
    // order whose keys match without looking at each.
    std::set<std::pair<uint64_t, int>> slotKeys;
    // ReusableSlot found none in the walk in progress (without and with `needsTexture`).
    bool isNoSlotLeft = false, isNoTextureLeft = false;
    double plotFill = 0;
};
