#include "vdp2/rotation_sampler.h"

#include "vdp2/flip_tables.h"
#include "vdp2/host_color.h"
#include "vdp2/scroll_screen.h"
#include "vdp2/vdp2.h"
#include "vdp2/video_memory.h"

void RotationSampler::Setup(const ScrollScreen& screen) {
    const Vdp2* vdp2 = screen.vdp2;
    vram = vdp2 ? vdp2->Vram() : nullptr;
    colors = vdp2 ? vdp2->colorCache : nullptr;
    cramMode = uint8_t(screen.cramMode & 3);
    doubling = cramMode == 2 ? 1 : 0;
    colorBase = uint32_t(screen.cramOffset & 7) * (cramMode == 2 ? 512u : 256u);
    transparency = screen.transparency;
    colorCount = uint8_t(screen.colorCount & 7);
    patternNameControl = screen.patternNameControl;
    if (screen.bitmap) {
        bitmapWidth = screen.bitmapWidth;
        bitmapHeight = screen.bitmapHeight;
        bitmapPalette = screen.bitmapPalette & 7;
        bitmapStart = uint32_t(screen.bitmapStart) % Vdp2::kVramSize;
    }
}

void RotationSampler::SampleLine(uint16_t*, const RotationCoord*, int32_t, int32_t) {}

namespace {

// ---- dot forms: where a dot lies from `base` and which texel it gives. `pal7` is the name's
// palette of 16 colours, `pal3` its block of 256 (for bitmaps, the bitmap palette).

uint32_t ReadVramAt(const RotationSampler& s, uint32_t at, int size) { return ReadWrapped(s.vram, Vdp2::kVramMask, at, size); }

// Palette colours count two cache entries each in colour RAM mode 2 (`doubling`).

// A nibble, the high one for even dots. `IsZeroAlwaysTransparent`: code 0 is transparent
// whatever the switch.
template <bool IsZeroAlwaysTransparent>
struct NibbleDots {
    static uint16_t Texel(const RotationSampler& s, uint32_t base, uint32_t dot, uint32_t pal7, uint32_t) {
        const uint32_t byte = ReadVramAt(s, base + dot / 2, 0);
        const uint32_t code = (dot & 1) ? byte & 0xF : byte >> 4;
        if (code == 0 && (IsZeroAlwaysTransparent || s.transparency)) return 0;
        return s.Color((pal7 * 16 + code) << s.doubling);
    }
};

struct ByteDots {
    static uint16_t Texel(const RotationSampler& s, uint32_t base, uint32_t dot, uint32_t, uint32_t pal3) {
        const uint32_t code = ReadVramAt(s, base + dot, 0);
        if (code == 0 && s.transparency) return 0;
        return s.Color((pal3 * 256 + code) << s.doubling);
    }
};

// A word of an 11-bit colour code; the word 0 is transparent whatever the switch.
struct WordDots2048 {
    static uint16_t Texel(const RotationSampler& s, uint32_t base, uint32_t dot, uint32_t, uint32_t) {
        const uint32_t word = ReadVramAt(s, base + 2 * dot, 1);
        if (word == 0) return 0;
        return s.Color((word & 0x7FF) << s.doubling);
    }
};

// Direct colours: with transparency on, a dot whose top bit is clear is transparent, as in
// the other screens' direct-colour dots.
struct Rgb15Dots {
    static uint16_t Texel(const RotationSampler& s, uint32_t base, uint32_t dot, uint32_t, uint32_t) {
        const uint32_t word = ReadVramAt(s, base + 2 * dot, 1);
        if (s.transparency && !(word & 0x8000)) return 0;
        return HostColorFromRgb555(word);
    }
};

struct Rgb24Dots {
    static uint16_t Texel(const RotationSampler& s, uint32_t base, uint32_t dot, uint32_t, uint32_t) {
        const uint32_t value = ReadVramAt(s, base + 4 * dot, 2);
        if (s.transparency && !(value & 0x80000000u)) return 0;
        return HostColorFromRgb888(value);
    }
};

// The colour counts 5-7 name no format: nothing is shown.
struct NoDots {
    static uint16_t Texel(const RotationSampler&, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
};

// ---- pattern names

struct Name {
    uint32_t character;
    uint32_t flip;  // bit 0 horizontal, bit 1 vertical
    uint32_t pal7, pal3;
};

struct TwoWordNames {
    static constexpr uint32_t kBytes = 4;
    static Name Decode(uint32_t pn, uint16_t) {
        const uint32_t pal7 = (pn >> 16) & 0x7F;
        return {pn & 0x7FFF, ((pn >> 30) & 1) | ((pn >> 31) << 1), pal7, pal7 >> 4};
    }
};

// One-word names: the pattern-name control word's SPCN (bits 4-0) supplies the character
// number's upper bits, and SPLT (bits 7-5) the upper bits of a 16-colour palette. In the
// supplement mode (CNSM) the name holds twelve character bits and no flip.
enum class OneWordForm { Char16Cnsm, Char8Cnsm, Char16, Char8 };

template <OneWordForm Form>
struct OneWordNames {
    static constexpr uint32_t kBytes = 2;
    static Name Decode(uint32_t pn, uint16_t control) {
        const uint32_t spcn = control & 0x1F;
        const uint32_t pal7 = ((control >> 5) & 7) << 4 | ((pn >> 12) & 0xF);
        const uint32_t pal3 = (pn >> 12) & 7;
        const uint32_t flip = (pn >> 10) & 3;
        switch (Form) {
        case OneWordForm::Char16Cnsm: return {(spcn >> 4) << 14 | (pn & 0xFFF) << 2 | (spcn & 3), 0, pal7, pal3};
        case OneWordForm::Char8Cnsm: return {(spcn >> 2) << 12 | (pn & 0xFFF), 0, pal7, pal3};
        case OneWordForm::Char16: return {(spcn >> 2) << 12 | (pn & 0x3FF) << 2 | (spcn & 3), flip, pal7, pal3};
        default: return {spcn << 10 | (pn & 0x3FF), flip, pal7, pal3};
        }
    }
};

template <int Size>
const FlipTables<Size>& FlipTablesOf() {
    if constexpr (Size == 16) return gFlipTables16;
    else return gFlipTables8;
}

// The cell-mode body shared by every cell sampler: the map's plane from the coordinate, the
// pattern name in the plane's pages, the character's dot through the flip table.
template <typename Names, int Size, typename Dots, bool IsTrackingFetches>
void SampleCells(RotationSampler& s, uint16_t* texels, const RotationCoord* line, int32_t first, int32_t last) {
    constexpr uint32_t kNamesPerSide = 512 / Size;
    constexpr uint32_t kNamesPerPage = kNamesPerSide * kNamesPerSide;
    const FlipTables<Size>& flips = FlipTablesOf<Size>();
    for (int32_t x = first; x < last; ++x) {
        const RotationCoord& e = line[x];
        if (!e.parameters) {
            texels[x] = 0;
            continue;
        }
        const RotationParameters& set = *e.parameters;
        const uint32_t plane = uint32_t((e.x >> set.planeShiftX) & 3) + 4 * uint32_t((e.y >> set.planeShiftY) & 3);
        const uint32_t px = uint32_t(e.x & set.maskX), py = uint32_t(e.y & set.maskY);
        uint32_t number = px / Size + (px >= 512 ? kNamesPerPage - kNamesPerSide : 0);
        number += py < 512 ? (py / Size) * kNamesPerSide
                           : (py / Size - kNamesPerSide) * kNamesPerSide + uint32_t(set.planeWidth) * kNamesPerPage;
        const uint32_t nameAddress = set.mapAddresses[plane] + number * Names::kBytes;
        if (nameAddress >= Vdp2::kVramSize) return;
        const uint32_t pn = ReadVramAt(s, nameAddress, Names::kBytes == 4 ? 2 : 1);
        const Name name = Names::Decode(pn, s.patternNameControl);
        const uint32_t character = name.character * 32;
        if (character >= Vdp2::kVramSize) return;
        if constexpr (IsTrackingFetches) {
            if (character < s.fetchedMin) s.fetchedMin = character;
            if (character > s.fetchedMax) s.fetchedMax = character;
        }
        const uint32_t dot = flips[size_t(FlipTableIndex(int(name.flip)))][(py % Size) * Size + px % Size];
        texels[x] = Dots::Texel(s, character, dot, name.pal7, name.pal3);
    }
}

template <typename Names, int Size, typename Dots, bool IsTrackingFetches = false>
class CellSampler : public RotationSampler {
public:
    void SampleLine(uint16_t* texels, const RotationCoord* line, int32_t first, int32_t last) override {
        SampleCells<Names, Size, Dots, IsTrackingFetches>(*this, texels, line, first, last);
    }
};

// Two-word names: the dot form follows the colour count.
template <int Size, typename Dots>
using RotationSampler2WordChar = CellSampler<TwoWordNames, Size, Dots, Size == 8>;
template <typename Dots>
using RotationSampler2WordChar16 = RotationSampler2WordChar<16, Dots>;
template <typename Dots>
using RotationSampler2WordChar8 = RotationSampler2WordChar<8, Dots>;

using Pal16Dots = NibbleDots<false>;
using RotationSampler1WordChar16CnsmPal16 = CellSampler<OneWordNames<OneWordForm::Char16Cnsm>, 16, Pal16Dots>;
using RotationSampler1WordChar8CnsmPal16 = CellSampler<OneWordNames<OneWordForm::Char8Cnsm>, 8, Pal16Dots>;
using RotationSampler1WordChar16Pal16 = CellSampler<OneWordNames<OneWordForm::Char16>, 16, Pal16Dots>;
using RotationSampler1WordChar8Pal16 = CellSampler<OneWordNames<OneWordForm::Char8>, 8, Pal16Dots>;
using RotationSampler1WordChar8Cnsm = CellSampler<OneWordNames<OneWordForm::Char8Cnsm>, 8, ByteDots>;
using RotationSampler1WordChar8CnsmRgb15 = CellSampler<OneWordNames<OneWordForm::Char8Cnsm>, 8, Rgb15Dots>;
using RotationSampler1WordChar16 = CellSampler<OneWordNames<OneWordForm::Char16>, 16, ByteDots>;
using RotationSampler1WordChar8 = CellSampler<OneWordNames<OneWordForm::Char8>, 8, ByteDots>;

// 16 x 16 characters in the supplement mode: direct colour in colour RAM modes 0 and 1, bytes
// otherwise (also for 2048 colours, which have no word form here). The mode is read per line,
// since a new colour RAM mode keeps the sampler.
class RotationSampler1WordChar16Cnsm : public RotationSampler {
public:
    void SampleLine(uint16_t* texels, const RotationCoord* line, int32_t first, int32_t last) override {
        using Names = OneWordNames<OneWordForm::Char16Cnsm>;
        const bool isDirect = cramMode != 2;
        if (isDirect && colorCount == 3) SampleCells<Names, 16, Rgb15Dots, false>(*this, texels, line, first, last);
        else if (isDirect && colorCount == 4) SampleCells<Names, 16, Rgb24Dots, false>(*this, texels, line, first, last);
        else SampleCells<Names, 16, ByteDots, false>(*this, texels, line, first, last);
    }
};

// ---- bitmaps: dot d = (x mod width) + width x (y mod height), every byte offset wrapping at
// the end of VRAM.

template <typename Dots>
class RotationSamplerBitmap : public RotationSampler {
public:
    void SampleLine(uint16_t* texels, const RotationCoord* line, int32_t first, int32_t last) override {
        const uint32_t w = uint32_t(bitmapWidth), h = uint32_t(bitmapHeight);
        for (int32_t x = first; x < last; ++x) {
            const RotationCoord& e = line[x];
            if (!e.parameters) {
                texels[x] = 0;
                continue;
            }
            const uint32_t dot = (uint32_t(e.x) & (w - 1)) + w * (uint32_t(e.y) & (h - 1));
            texels[x] = Dots::Texel(*this, bitmapStart, dot, 0, uint32_t(bitmapPalette));
        }
    }
};

// 16-colour bitmaps sample pairs of texels from the coordinate of the even one: the byte's
// high nibble is the even texel, its low nibble the odd one. Colour RAM modes 2 and 3 leave
// both texels as they were.
class RotationSamplerBitmap16 : public RotationSampler {
public:
    void SampleLine(uint16_t* texels, const RotationCoord* line, int32_t first, int32_t last) override {
        const uint32_t w = uint32_t(bitmapWidth), h = uint32_t(bitmapHeight);
        const uint32_t block = uint32_t(bitmapPalette) * 256;
        for (int32_t i = first / 2; i < last / 2; ++i) {
            const RotationCoord& e = line[2 * i];
            if (!e.parameters) {
                texels[2 * i] = texels[2 * i + 1] = 0;
                continue;
            }
            if (cramMode >= 2) continue;
            const uint32_t at = ((uint32_t(e.x) >> 1) & (w - 1)) + (w / 2) * (uint32_t(e.y) & (h - 1));
            const uint32_t byte = ReadVramAt(*this, bitmapStart + at, 0);
            const uint32_t high = byte >> 4, low = byte & 0xF;
            texels[2 * i] = high == 0 && transparency ? 0 : Color(block + high);
            texels[2 * i + 1] = low == 0 && transparency ? 0 : Color(block + low);
        }
    }
};

// The sampler for one dot form chosen by colour count, for the two-word and bitmap families.
template <template <typename> class Family>
std::unique_ptr<RotationSampler> ByColorCount(uint8_t colorCount) {
    switch (colorCount) {
    case 0: return std::make_unique<Family<NibbleDots<true>>>();
    case 1: return std::make_unique<Family<ByteDots>>();
    case 2: return std::make_unique<Family<WordDots2048>>();
    case 3: return std::make_unique<Family<Rgb15Dots>>();
    case 4: return std::make_unique<Family<Rgb24Dots>>();
    default: return std::make_unique<Family<NoDots>>();
    }
}

}  // namespace

std::unique_ptr<RotationSampler> CreateRotationSampler(const RotationSamplerKey& key) {
    const bool isPal16 = key.colorCount == 0;
    if (key.isBitmap) {
        if (isPal16) return std::make_unique<RotationSamplerBitmap16>();
        return ByColorCount<RotationSamplerBitmap>(key.colorCount);
    }
    if (!key.isOneWord) {
        if (key.isChar16) return ByColorCount<RotationSampler2WordChar16>(key.colorCount);
        return ByColorCount<RotationSampler2WordChar8>(key.colorCount);
    }
    if (key.isCnsm) {
        if (key.isChar16) {
            if (isPal16) return std::make_unique<RotationSampler1WordChar16CnsmPal16>();
            return std::make_unique<RotationSampler1WordChar16Cnsm>();
        }
        if (isPal16) return std::make_unique<RotationSampler1WordChar8CnsmPal16>();
        if (key.colorCount == 3) return std::make_unique<RotationSampler1WordChar8CnsmRgb15>();
        return std::make_unique<RotationSampler1WordChar8Cnsm>();
    }
    if (key.isChar16) {
        if (isPal16) return std::make_unique<RotationSampler1WordChar16Pal16>();
        return std::make_unique<RotationSampler1WordChar16>();
    }
    if (isPal16) return std::make_unique<RotationSampler1WordChar8Pal16>();
    return std::make_unique<RotationSampler1WordChar8>();
}
