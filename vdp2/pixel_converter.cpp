/*
 * Reads the code of one dot from VRAM and turns it into a colour cache index, a direct-colour
 * texel or the transparent value. Dot size, palette format and colour RAM mode are template
 * parameters, so decoding a character costs one virtual call per dot and no format switch.
 * CreatePixelConverter picks the class once; the caller then sets transparency and palette offset,
 * calls SetCharacter for each character and Convert for each dot. SetCharacter must come first,
 * because the converters that read VRAM use the pointer it stores, which starts null.
 */
#include "vdp2/pixel_converter.h"

#include "vdp2/host_color.h"
#include "vdp2/vdp2.h"
#include "vdp2/video_memory.h"

namespace {

enum class DotCode { Nibble, Byte, Word, Long };

// The colour of a palette dot before the palette offset, per colour count.
enum class PaletteFormat { Colors16, Colors256, Colors2048 };

template <DotCode Code>
uint32_t ReadDotCode(const uint8_t* vram, uint32_t data, uint32_t index) {
    constexpr uint32_t mask = Vdp2::kVramMask;
    if constexpr (Code == DotCode::Nibble) {
        const uint8_t byte = vram[(data + index / 2) & mask];
        // Even dots sit in the high nibble: indexes 4 and 5 both read byte data + 2, and 5 takes
        // its low half.
        return (index & 1) ? byte & 0xF : byte >> 4;
    } else if constexpr (Code == DotCode::Byte) {
        return vram[(data + index) & mask];
    } else if constexpr (Code == DotCode::Word) {
        return ReadWrapped(vram, mask, data + 2 * index, 1);
    } else {
        return ReadWrapped(vram, mask, data + 4 * index, 2);
    }
}

template <PaletteFormat Format>
constexpr DotCode kPaletteDotCode = Format == PaletteFormat::Colors16    ? DotCode::Nibble
                                    : Format == PaletteFormat::Colors256 ? DotCode::Byte
                                                                         : DotCode::Word;

template <PaletteFormat Format, bool IsMode2>
class PaletteConverter final : public PixelConverter {
public:
    uint16_t Convert(uint32_t dotIndex, uint32_t palette) const override {
        const uint32_t code = ReadDotCode<kPaletteDotCode<Format>>(vram, data, dotIndex);
        // The raw code is tested before the palette is added, so code 0 of palette 3 is
        // transparent and not colour 48.
        if (code == 0 && transparency) return kTransparent;
        uint32_t color = code;
        if constexpr (Format == PaletteFormat::Colors16) color += palette * 16;
        // Palette bits 3-0 are dropped here: palette 0x50 adds 5 * 256 = 1280.
        if constexpr (Format == PaletteFormat::Colors256) color += ((palette >> 4) & 7) * 256;
        const uint32_t offset = uint32_t(paletteOffset);
        // Offset 1 with colour 5 gives 522 in mode 2 and 261 otherwise.
        const uint32_t entry = IsMode2 ? offset * 512 + color * 2 : offset * 256 + color;
        // Offset 7 in mode 2 starts at 3584, which wraps to 1536. The result also stays below
        // 2049, so no colour is mistaken for a transparent dot.
        return uint16_t(entry % Vdp2::kPaletteColors);
    }
};

template <DotCode Code>
class DirectConverter final : public PixelConverter {
public:
    uint16_t Convert(uint32_t dotIndex, uint32_t) const override {
        const uint32_t code = ReadDotCode<Code>(vram, data, dotIndex);
        // With transparency on, a dot whose top bit is clear is transparent.
        constexpr uint32_t kOpaqueBit = Code == DotCode::Word ? 0x8000u : 0x80000000u;
        if (transparency && !(code & kOpaqueBit)) return kTransparent;
        return Code == DotCode::Word ? HostColorFromRgb555(code) : HostColorFromRgb888(code);
    }
};

// Colour counts that name no format.
class TransparentConverter final : public PixelConverter {
public:
    uint16_t Convert(uint32_t, uint32_t) const override { return kTransparent; }
};

}  // namespace

using PixelConverterPal16 = PaletteConverter<PaletteFormat::Colors16, false>;
using PixelConverterPal256 = PaletteConverter<PaletteFormat::Colors256, false>;
using PixelConverterPal2048 = PaletteConverter<PaletteFormat::Colors2048, false>;
using PixelConverterPal16Mode2 = PaletteConverter<PaletteFormat::Colors16, true>;
using PixelConverterPal256Mode2 = PaletteConverter<PaletteFormat::Colors256, true>;
using PixelConverterPal2048Mode2 = PaletteConverter<PaletteFormat::Colors2048, true>;
using PixelConverterRgb15 = DirectConverter<DotCode::Word>;
using PixelConverterRgb24 = DirectConverter<DotCode::Long>;

namespace {

template <typename InMode2, typename Otherwise>
std::unique_ptr<PixelConverter> Make(bool isMode2) {
    if (isMode2) return std::make_unique<InMode2>();
    return std::make_unique<Otherwise>();
}

}  // namespace

// The mode matters only to the palette formats; direct colour and the unnamed counts get the same
// class in every mode.
std::unique_ptr<PixelConverter> CreatePixelConverter(int cramMode, int colorCount) {
    const bool isMode2 = cramMode == 2;
    switch (colorCount) {
    case 0: return Make<PixelConverterPal16Mode2, PixelConverterPal16>(isMode2);
    case 1: return Make<PixelConverterPal256Mode2, PixelConverterPal256>(isMode2);
    case 2: return Make<PixelConverterPal2048Mode2, PixelConverterPal2048>(isMode2);
    case 3: return std::make_unique<PixelConverterRgb15>();
    case 4: return std::make_unique<PixelConverterRgb24>();
    default: return std::make_unique<TransparentConverter>();
    }
}
