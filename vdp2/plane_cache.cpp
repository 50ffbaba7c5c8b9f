/*
 * Decodes the pattern names of one plane into a picture and remembers which VRAM bytes that
 * picture depends on. Setup takes the format and ends in RedrawAll, which calls DrawPattern for
 * every name; each call widens the character and value ranges as it stores dots. OnVramWrite
 * compares later writes with the name and character ranges, but only changes the state and the
 * dirty list. The owner reads the state afterwards and calls RedrawDirty or RedrawAll, which bring
 * the picture up to date.
 */
#include "vdp2/plane_cache.h"

#include <algorithm>

#include "bus/memory_block.h"
#include "vdp2/flip_tables.h"
#include "vdp2/vdp2.h"


namespace {

constexpr uint32_t kCharacterUnit = 32;        // a character number counts 32-byte units
constexpr uint32_t kCharacterNumbers = 0x4000; // so every character starts inside VRAM

// One decoded pattern name.
struct PatternName {
    uint32_t character;  // character number
    uint32_t palette;    // 7 bits
    int flip;            // bit 0 horizontal, bit 1 vertical
};

// Pattern-name control word fields.
uint32_t SupplementaryCharacter(uint16_t control) { return control & 0x1F; }   // SPCN
uint32_t SupplementaryPalette(uint16_t control) { return (control >> 5) & 7; } // SPLT
bool HasWideCharacterNumber(uint16_t control) { return (control >> 14) & 1; } // CNSM

// Name 0x40050123 is character 0x123 with palette 5, and its bit 30 gives flip 1, horizontal.
PatternName DecodeTwoWordName(uint32_t name) {
    return {name & 0x3FFF, (name >> 16) & 0x7F, int((name >> 30) & 1) | int((name >> 31) << 1)};
}

template <int CharacterDots>
PatternName DecodeOneWordName(uint32_t name, uint16_t control, int colorCount) {
    const uint32_t spcn = SupplementaryCharacter(control);
    const bool isWide = HasWideCharacterNumber(control);
    PatternName decoded{};
    if constexpr (CharacterDots == 8) {
        decoded.character = isWide ? (spcn >> 2) << 12 | (name & 0xFFF) : spcn << 10 | (name & 0x3FF);
    } else {
        // A name counts 16 x 16 characters in steps of four units, and the two low SPCN bits
        // choose the unit within the step. Narrow example: SPCN 5 and name 3 give 0x1000 | 0xC | 1
        // = 0x100D.
        decoded.character = isWide ? (spcn >> 4) << 14 | (name & 0xFFF) << 2 | (spcn & 3)
                                   : (spcn >> 2) << 12 | (name & 0x3FF) << 2 | (spcn & 3);
    }
    // With the wide character number the flip bits are character bits.
    decoded.flip = isWide ? 0 : int((name >> 10) & 3);
    // Outside 16 colours the three palette bits go to bits 6-4, where the 256-colour converter
    // looks for them.
    decoded.palette = colorCount == 0 ? SupplementaryPalette(control) << 4 | ((name >> 12) & 0xF)
                                      : ((name >> 12) & 7) << 4;
    return decoded;
}

template <int CharacterDots>
const auto& FlipTablesFor() {
    if constexpr (CharacterDots == 16) return gFlipTables16;
    else return gFlipTables8;
}

}  // namespace

template <int NameWords, int CharacterDots>
class PatternPlaneCache final : public PlaneCache {
public:
    PatternPlaneCache() : PlaneCache(CharacterDots, 2 * NameWords) {}

    void DrawPattern(uint32_t address, int32_t x, int32_t y) override {
        if (address > Vdp2::kVramMask || !vram || !converter) return;
        if (x < 0 || y < 0 || x > width - CharacterDots || y > height - CharacterDots) return;
        // A listed address may point into the middle of a name: a write to 0x1006 belongs to the
        // two-word name at 0x1004.
        const uint32_t nameAddress = address & ~uint32_t(2 * NameWords - 1);
        const PatternName name =
            NameWords == 2 ? DecodeTwoWordName(ReadBigEndian32(vram + nameAddress))
                           : DecodeOneWordName<CharacterDots>(ReadBigEndian16(vram + nameAddress),
                                                              patternNameControl, colorCount);
        const uint32_t characterAddress = (name.character % kCharacterNumbers) * kCharacterUnit;
        AddCharacter(characterAddress);
        converter->SetCharacter(vram, characterAddress);
        // The table gives the source dot for each drawn dot, so flipping needs no case in the
        // loop.
        const auto& table = FlipTablesFor<CharacterDots>()[size_t(FlipTableIndex(name.flip))];
        for (int r = 0; r < CharacterDots; ++r) {
            uint16_t* row = MutableRow(y + r) + x;
            for (int c = 0; c < CharacterDots; ++c) {
                const uint16_t value = converter->Convert(table[size_t(r * CharacterDots + c)], name.palette);
                row[c] = value;
                AddValue(value);
            }
        }
    }
};

template class PatternPlaneCache<2, 16>;
template class PatternPlaneCache<2, 8>;
template class PatternPlaneCache<1, 16>;
template class PatternPlaneCache<1, 8>;

std::unique_ptr<PlaneCache> CreatePlaneCache(bool isOneWordName, bool is16x16Character) {
    if (isOneWordName)
        return is16x16Character ? std::unique_ptr<PlaneCache>(new PlaneCache1WordChar16)
                                : std::unique_ptr<PlaneCache>(new PlaneCache1WordChar8);
    return is16x16Character ? std::unique_ptr<PlaneCache>(new PlaneCache2WordChar16)
                            : std::unique_ptr<PlaneCache>(new PlaneCache2WordChar8);
}

// bytesPerPage is computed from members, so they must stay declared before it. With 8-dot
// characters and 2-byte names a page is 64 * 64 * 2 = 8192 bytes.
PlaneCache::PlaneCache(int characterSize, uint32_t bytesPerName)
    : characterSize(characterSize),
      bytesPerName(bytesPerName),
      namesPerSide(uint32_t(kPageDots / characterSize)),
      bytesPerPage(namesPerSide * namesPerSide * bytesPerName) {}

PlaneCache::~PlaneCache() = default;

// With the low end at its maximum and the high end at 0, the first min and max set both ends, and
// until then no address passes a range test.
void PlaneCache::ResetRanges() {
    nameStart = characterMin = valueMin = kEmptyLow;
    nameEnd = characterMax = valueMax = kEmptyHigh;
    dirtyNames.clear();
}

void PlaneCache::SetPaletteOffset(int32_t offset) {
    if (converter) converter->paletteOffset = offset;
}

void PlaneCache::Setup(const PlaneSource* source, int index) {
    pixels.clear();
    pixels.shrink_to_fit();
    converter.reset();
    screen = source;
    vram = source ? source->vram : nullptr;
    planeIndex = index;
    ResetRanges();
    if (!source) return;
    transparency = source->transparency;
    cramMode = source->cramMode;
    colorCount = source->colorCount;
    // A plane is one or two pages each way, whatever the registers say.
    planeWidth = std::clamp(source->planeWidth, 1, 2);
    planeHeight = std::clamp(source->planeHeight, 1, 2);
    patternNameControl = source->patternNameControl;
    width = planeWidth * kPageDots;
    height = planeHeight * kPageDots;
    pixels.assign(size_t(width) * size_t(height), 0);
    converter = CreatePixelConverter(cramMode, colorCount);
    converter->transparency = transparency;
    converter->paletteOffset = source->paletteOffset;
    // This has to come last: DrawPattern needs the size, the buffer, the control word and the
    // converter set above.
    RedrawAll(source);
}

// With 8-dot characters, 2-byte names and a plane two pages wide, dot (520, 16) is page 1, row 2,
// column 1: name 4096 + 128 + 1 = 4225, at nameStart + 8450.
uint32_t PlaneCache::NameAddressAt(int32_t x, int32_t y) const {
    const uint32_t page = uint32_t(x >= kPageDots) + uint32_t(y >= kPageDots) * uint32_t(planeWidth);
    const uint32_t row = uint32_t(y % kPageDots) / uint32_t(characterSize);
    const uint32_t column = uint32_t(x % kPageDots) / uint32_t(characterSize);
    return nameStart + (page * namesPerSide * namesPerSide + row * namesPerSide + column) * bytesPerName;
}

void PlaneCache::RedrawAll(const PlaneSource* source) {
    ResetRanges();
    if (!source || planeIndex < 0 || pixels.empty()) return;
    nameStart = source->mapAddresses[planeIndex & 3];
    const uint64_t end = uint64_t(nameStart) + uint64_t(planeWidth * planeHeight) * bytesPerPage;
    nameEnd = uint32_t(std::min<uint64_t>(end, 0xFFFFFFFF));
    for (int32_t y = 0; y < height; y += characterSize)
        for (int32_t x = 0; x < width; x += characterSize) DrawPattern(NameAddressAt(x, y), x, y);
    state = kClean;
}

// Inverts NameAddressAt: offset 8450 gives name 4225, so page 1 and dot (520, 16) again. The
// ranges only widen here, so a character no longer used may still cause a full decode, but no used
// one is missed. Call it only for listed names, since ending in kClean would drop a pending full
// decode.
void PlaneCache::RedrawDirty() {
    const uint32_t namesPerPage = namesPerSide * namesPerSide;
    const uint32_t pages = uint32_t(planeWidth * planeHeight);
    for (uint32_t address : dirtyNames) {
        const uint32_t q = (address - nameStart) / bytesPerName;
        const uint32_t page = q / namesPerPage;
        if (page >= pages) continue;
        const int32_t x = int32_t((q % namesPerSide) * characterSize + (page % planeWidth) * kPageDots);
        const int32_t y = int32_t(((q / namesPerSide) % namesPerSide) * characterSize + (page / planeWidth) * kPageDots);
        DrawPattern(address, x, y);
    }
    dirtyNames.clear();
    state = kClean;
}

void PlaneCache::OnVramWrite(uint32_t address, int size, bool isCharPatternCheck) {
    if (size == 2) OnVramWrite((address + 2) & Vdp2::kVramMask, 1, isCharPatternCheck);
    // The character test comes first because a full decode also covers the names. Emptying the
    // range stops further matches until RedrawAll builds it again.
    if (isCharPatternCheck && characterMin <= address && address <= characterMax) {
        state = kFullRedraw;
        characterMin = kEmptyLow;
        characterMax = kEmptyHigh;
        return;
    }
    if (state == kFullRedraw || address < nameStart || address >= nameEnd) return;
    state = kNamesListed;
    // The sorted insert lets repeated writes to one address take a single place. The two words of
    // a long name are listed separately and both count towards the limit.
    const auto place = std::lower_bound(dirtyNames.begin(), dirtyNames.end(), address);
    if (place == dirtyNames.end() || *place != address) dirtyNames.insert(place, address);
    if (dirtyNames.size() > kDirtyNameLimit) state = kFullRedraw;
}

// The range holds whole characters, so a write to any byte of a used character is seen;
// a character that runs past the end of VRAM also covers the bytes it wraps to.
void PlaneCache::AddCharacter(uint32_t address) {
    const uint32_t bytes = uint32_t(characterSize * characterSize) * BitsPerDot(colorCount) / 8;
    // Without this, a format of no bits would put the last byte before the first.
    if (bytes == 0) return;
    const uint32_t last = address + bytes - 1;
    // A single character that wraps stretches the range over the whole of VRAM.
    characterMin = std::min(characterMin, last > Vdp2::kVramMask ? 0 : address);
    characterMax = std::max(characterMax, std::min(last, Vdp2::kVramMask));
}

void PlaneCache::AddValue(uint16_t value) {
    // Counting 2049 would push valueMax past the last palette colour; a plane with only
    // transparent dots keeps an empty value range.
    if (value == PixelConverter::kTransparent) return;
    valueMin = std::min<uint32_t>(valueMin, value);
    valueMax = std::max<uint32_t>(valueMax, value);
}
