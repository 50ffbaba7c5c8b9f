#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vdp2/pixel_converter.h"

// What a plane cache takes from the screen whose plane it holds. The scroll screens fill it
// from their registers before they set up or redraw a cache.
struct PlaneSource {
    const uint8_t* vram = nullptr;  // the VDP2's VRAM image
    bool transparency = true;       // dot code 0 is transparent
    uint8_t cramMode = 0;           // RAMCTL CRMD; only mode 2 decodes differently
    uint8_t colorCount = 0;         // 0 16, 1 256, 2 2048, 3 32,768, 4 16M colours; 5-7 none
    int32_t planeWidth = 1;         // pages of 512 x 512 dots, 1 or 2 each way
    int32_t planeHeight = 1;
    uint16_t patternNameControl = 0;  // PNCNx/PNCR: bit 14 CNSM, bits 7-5 SPLT, bits 4-0 SPCN
    int32_t paletteOffset = 0;        // the colour RAM offset, 0-7
    uint32_t mapAddresses[4] = {};    // VRAM byte address of the names of planes A-D
};

// The decoded picture of one plane of a cell screen: one 16-bit value per dot, decoded once
// and afterwards only where the program rewrites a pattern name, or in full when it rewrites
// a character the plane uses. Values:
//   0-2047     a colour cache index (palette formats)
//   2049       a transparent dot
//   bit 15 set an opaque A1R5G5B5 texel (direct colour)
// Which kind a value is follows from the screen's colour count.
//
// States: 3 new (matches no VRAM address) and 2 everything to decode, left by RedrawAll (or
// Setup); 1 listed names to decode, left by RedrawDirty; 0 clean. A VRAM write in the name
// range lists the name; a write into the character range, or more than 100 listed names,
// asks for a full decode. Decoding happens only in the screen's update, never inside a write.
//
// Pattern names lie page after page (page = column page + row page * plane width), each page
// N rows of N names, row-major; the four variants differ in the name's size (1 or 2 words)
// and the character's (8 x 8 or 16 x 16 dots).
class PlaneCache {
public:
    enum State : int32_t { kClean = 0, kNamesListed = 1, kFullRedraw = 2, kNew = 3 };
    static constexpr uint32_t kEmptyLow = 0xFFFFFFFF;  // a range [kEmptyLow, kEmptyHigh] is empty
    static constexpr uint32_t kEmptyHigh = 0;
    static constexpr size_t kDirtyNameLimit = 100;
    static constexpr int32_t kPageDots = 512;

    virtual ~PlaneCache();

    PlaneCache(const PlaneCache&) = delete;
    PlaneCache& operator=(const PlaneCache&) = delete;

    // Called before a changed VRAM value at `address` is stored, for every cache not already
    // waiting for a full decode. A long write is checked as its lower word first. With the
    // character pattern check (Vdp2::isCharPatternCheck), a write into a character the plane
    // uses makes it decode everything again; without it only pattern-name writes are followed.
    virtual void OnVramWrite(uint32_t address, int size, bool isCharPatternCheck);
    // Adopts the screen's format for plane `planeIndex` (0-3, A-D), allocates the picture and
    // decodes it whole.
    virtual void Setup(const PlaneSource* screen, int planeIndex);
    // Decodes every pattern name of the plane; state 0.
    virtual void RedrawAll(const PlaneSource* screen);
    // Decodes the listed pattern names in ascending order; state 0.
    virtual void RedrawDirty();
    // Decodes the pattern name at VRAM `address` into the character whose upper-left dot is
    // (x, y). Addresses past VRAM and characters that would leave the picture are ignored.
    virtual void DrawPattern(uint32_t address, int32_t x, int32_t y) = 0;

    // Empties the name, character and value ranges and the dirty list.
    void ResetRanges();
    // The screen's colour RAM offset; the caller then asks for a full decode.
    void SetPaletteOffset(int32_t offset);

    const uint16_t* Row(int32_t y) const { return pixels.data() + size_t(y) * size_t(width); }
    int CharacterSize() const { return characterSize; }
    uint32_t BytesPerName() const { return bytesPerName; }

    int32_t state = kNew;
    uint16_t patternNameControl = 0;  // refreshed by the screen before every redraw
    const PlaneSource* screen = nullptr;
    int32_t planeIndex = -1;
    std::unique_ptr<PixelConverter> converter;
    const uint8_t* vram = nullptr;
    uint32_t nameStart = kEmptyLow, nameEnd = kEmptyHigh;  // [start, end) of the names
    // Every byte of every character the plane uses lies in [characterMin, characterMax].
    uint32_t characterMin = kEmptyLow, characterMax = kEmptyHigh;
    uint32_t valueMin = kEmptyLow, valueMax = kEmptyHigh;  // stored values other than 2049
    int32_t width = 0, height = 0;  // dots
    bool transparency = true;
    uint8_t cramMode = 0;
    uint8_t colorCount = 0;
    int32_t planeWidth = 0, planeHeight = 0;  // pages
    std::vector<uint32_t> dirtyNames;  // ascending, no duplicates

protected:
    PlaneCache(int characterSize, uint32_t bytesPerName);

    uint16_t* MutableRow(int32_t y) { return pixels.data() + size_t(y) * size_t(width); }
    // The VRAM address of the name covering dot (x, y).
    uint32_t NameAddressAt(int32_t x, int32_t y) const;
    // Widens the character range by the character whose first byte is at `address`.
    void AddCharacter(uint32_t address);
    void AddValue(uint16_t value);

    const int characterSize;       // 8 or 16 dots
    const uint32_t bytesPerName;   // 2 or 4
    const uint32_t namesPerSide;   // per page: 64 or 32
    const uint32_t bytesPerPage;

private:
    std::vector<uint16_t> pixels;  // height rows of width values
};

// Name size 1 or 2 words, character size 8 or 16 dots.
template <int NameWords, int CharacterDots>
class PatternPlaneCache;

using PlaneCache2WordChar16 = PatternPlaneCache<2, 16>;
using PlaneCache2WordChar8 = PatternPlaneCache<2, 8>;
using PlaneCache1WordChar16 = PatternPlaneCache<1, 16>;
using PlaneCache1WordChar8 = PatternPlaneCache<1, 8>;

// The variant for a screen's pattern-name size (PNB: 1-word names) and character size
// (CHSZ: 16 x 16 characters); not yet set up.
std::unique_ptr<PlaneCache> CreatePlaneCache(bool isOneWordName, bool is16x16Character);
