#include "vdp2/rbg0_screen.h"

#include <algorithm>
#include <exception>
#include <iterator>

#include "platform/message_box.h"
#include "vdp2/vdp2.h"

using namespace Vdp2Register;

namespace {

constexpr uint16_t kEnable = 1u << 4;             // BGON R0ON
constexpr uint16_t kTransparencyOff = 1u << 12;   // BGON R0TPON
constexpr uint16_t kLineColorEnable = 1u << 4;    // LNCLEN R0LCEN
constexpr uint16_t kColorCalculation = 1u << 4;   // CCCTL R0CCEN
constexpr uint16_t kBitmap = 1u << 9;             // CHCTLB R0BMEN
constexpr uint16_t kTallBitmap = 1u << 10;        // CHCTLB R0BMSZ: 512 lines
constexpr uint16_t kCharacter16 = 1u << 8;        // CHCTLB R0CHSZ
constexpr uint32_t kTableBytes = 0xE0;            // both parameter sets
constexpr uint32_t kCoefficientRangeBytes = 0x20000;
constexpr uint16_t kCoefficientsInCram = 1u << 15;  // RAMCTL CRKTE

// The registers the coordinates follow besides the parameter table: the map, the plane sizes
// with the screen-over modes, the parameter mode and window, the coefficient tables and where
// they lie, the bitmap size.
constexpr uint32_t kCoordinateRegisters[] = {RPMD, KTCTL, KTAOF, PLSZ, MPOFR, WCTLD, CHCTLB, RAMCTL};
constexpr size_t kMapRegisters = (MPOPRB - MPABRA) / 2 + 1;

// Which sets an RPMD value draws from: 0 A, 1 B, 2 A then B, 3 both by the parameter window.
bool UsesSetA(uint16_t mode) { return mode == 0 || mode == 2 || mode == 3; }
bool UsesSetB(uint16_t mode) { return mode == 1 || mode == 2 || mode == 3; }

// PLSZ's two bits: 1 x 1, 2 x 1, 1 x 1, 2 x 2 pages.
void SetPlaneSize(RotationParameters& set, uint32_t code, uint32_t screenOver) {
    set.planeWidth = (code == 1 || code == 3) ? 2 : 1;
    set.planeHeight = code == 3 ? 2 : 1;
    set.screenOverMode = uint8_t(screenOver);
    set.wrapWidth = set.planeWidth * 2048;
    set.wrapHeight = set.planeHeight * 2048;
    set.maskX = set.planeWidth * 512 - 1;
    set.maskY = set.planeHeight * 512 - 1;
    set.planeShiftX = set.planeWidth + 8;
    set.planeShiftY = set.planeHeight + 8;
}

RotationParameters* UseTableScaling(RotationParameters& set) {
    set.kxInUse = set.kx;
    set.kyInUse = set.ky;
    return &set;
}

// Uses the table's scaling when the set has no coefficients, else the reader's entry for
// the dot; false when the entry makes the dot transparent.
bool ResolveScaling(RotationParameters& set, CoefficientReader reader, int32_t y, int32_t x) {
    if (!set.coefficientsOn) return UseTableScaling(set);
    return reader(set, CoefficientIndex(set, y, x)) == 0;
}

}  // namespace

Rbg0Screen::Rbg0Screen() : ScrollScreen(kLayerRbg0) {
    zoomX = zoomY = 1.0f;
    setA.isSetA = true;
    setB.isSetA = false;
}

Rbg0Screen::~Rbg0Screen() = default;

// ---- size

void Rbg0Screen::SetSize(int32_t width, int32_t height, int32_t outWidth, int32_t outHeight) {
    coordinates = {};
    lineWidth = lineCount = 0;
    isHalfWidth = width >= 640;
    isHalfHeight = height >= 448;
    vdp2Width = isHalfWidth ? width / 2 : width;
    outputWidth = isHalfWidth ? outWidth * 2 : outWidth;
    vdp2Height = isHalfHeight ? height / 2 : height;
    outputHeight = isHalfHeight ? outHeight * 2 : outHeight;
    CreateTexture(vdp2Width, vdp2Height);
    isWithoutCoordinates = false;
    try {
        coordinates.assign(size_t(std::max(vdp2Width, 0)) * size_t(std::max(vdp2Height, 0)), RotationCoord{});
        lineWidth = std::max(vdp2Width, 0);
        lineCount = std::max(vdp2Height, 0);
    } catch (const std::exception&) {  // out of memory, or a size no buffer can have
        isWithoutCoordinates = true;
        ShowMessageBox("Error", "Allocate Error");
    }
    parametersValid = false;
    recomputeRequested = true;
}

// ---- register decode

void Rbg0Screen::ReadRegisters() {
    if (!vdp2) return;
    const Vdp2& v = *vdp2;
    priority = uint8_t(v.Register(PRIR) & 7);
    if (priority == 0) return;
    const uint16_t bgon = v.Register(BGON);
    if (!(bgon & kEnable)) {
        on = false;
        return;
    }
    if (!on) {
        parametersValid = false;
        dirty = 1;
    }
    on = true;

    const uint16_t characterControl = v.Register(CHCTLB);
    characterWidth = characterHeight = (characterControl & kCharacter16) ? 16 : 8;
    const uint16_t planeSize = v.Register(PLSZ);
    SetPlaneSize(setA, (planeSize >> 8) & 3, (planeSize >> 10) & 3);
    SetPlaneSize(setB, (planeSize >> 12) & 3, (planeSize >> 14) & 3);
    transparency = !(bgon & kTransparencyOff);
    ReadColorCalculation();

    colorCount = int32_t((characterControl >> 12) & 7);
    cramMode = uint16_t(v.CramMode());
    cramOffset = int32_t(v.Register(CRAOFB) & 7);
    patternNameControl = v.Register(PNCR);
    patternNameSize = (patternNameControl >> 15) & 1;
    if (characterControl & kBitmap) ReadBitmap(characterControl);
    else bitmap = false;

    const uint8_t key[5] = {uint8_t((characterControl >> 8) & 1), uint8_t(patternNameSize),
                            uint8_t((characterControl >> 9) & 1), uint8_t((patternNameControl >> 14) & 1),
                            uint8_t(colorCount)};
    if (!std::equal(key, key + 5, samplerKey)) {
        std::copy(key, key + 5, samplerKey);
        ChooseSampler();
        dirty = 1;
        parametersValid = false;
    }

    // RPTAU/RPTAL name a word; bits 0 and 6 of the lower register do not take part.
    const uint32_t r = uint32_t(v.Register(RPTAU) & 7) * 0x10000 + v.Register(RPTAL);
    const uint32_t start = (r >> 7) * 256 + ((r >> 1) & 0x1F) * 4;
    if (start != tableStart) {
        dirty = 1;
        parametersValid = false;
    }
    tableStart = start;
    tableEnd = start + kTableBytes;

    ReadChangeKeys();
    if (!parametersValid || recomputeRequested) RecomputeParameters();
    if (sampler) sampler->Setup(*this);
    ReadWindowEnables();
}

// A change of what the coordinates follow computes them again; a change of how the dots are
// coloured (colour RAM mode and offset, transparency, bitmap palette, the pattern-name control
// word) draws them again.
void Rbg0Screen::ReadChangeKeys() {
    const Vdp2& v = *vdp2;
    static_assert(std::size(kCoordinateRegisters) + kMapRegisters == std::tuple_size_v<CoordinateKeys>);
    CoordinateKeys coordinateKeys{};
    size_t n = 0;
    for (uint32_t r : kCoordinateRegisters)
        coordinateKeys[n++] = r == RAMCTL ? v.Register(r) & kCoefficientsInCram : v.Register(r);
    for (size_t plane = 0; plane < kMapRegisters; ++plane)
        coordinateKeys[n++] = v.Register(MPABRA + 2 * uint32_t(plane));
    if (coordinateKeys != coordinateKeysKept) {
        coordinateKeysKept = coordinateKeys;
        dirty = 1;
        parametersValid = false;
    }
    const ColorKeys colorKeys{uint16_t(cramMode), uint16_t(cramOffset), uint16_t(transparency), uint16_t(bitmapPalette),
                              patternNameControl};
    if (colorKeys != colorKeysKept) {
        colorKeysKept = colorKeys;
        dirty = 1;
    }
}

// Outside the line colour mode the calculation follows CCCTL and the special mode; with
// R0LCEN set it keeps its last state and ratio. The screen never draws the line colour.
void Rbg0Screen::ReadColorCalculation() {
    if (!(vdp2->Register(LNCLEN) & kLineColorEnable)) {
        const uint32_t specialMode = (vdp2->Register(SFCCMD) >> 8) & 3;
        colorCalculation = (vdp2->Register(CCCTL) & kColorCalculation) && specialMode == 0;
        rotationRatio = colorCalculation ? uint8_t(vdp2->Register(CCRR) & 0x1F) : 0;
    }
    colorRatio = rotationRatio;
    lineColor = false;
}

void Rbg0Screen::ReadBitmap(uint16_t characterControl) {
    bitmapWidth = 512;
    bitmapHeight = (characterControl & kTallBitmap) ? 512 : 256;
    bitmapPalette = int32_t(vdp2->Register(BMPNB) & 7);
    bitmapStart = int32_t((uint32_t(vdp2->Register(MPOFR) & 7) * 0x20000) % Vdp2::kVramSize);
    patternRange = {uint32_t(bitmapStart), uint32_t(bitmapStart + bitmapWidth * bitmapHeight * 2)};
    for (RotationParameters* set : {&setA, &setB}) {
        set->wrapWidth = bitmapWidth;
        set->wrapHeight = bitmapHeight;
    }
    if (!bitmap) {
        bitmap = true;
        ChooseSampler();
        dirty = 1;
        parametersValid = false;
    }
}

void Rbg0Screen::ChooseSampler() {
    RotationSamplerKey key;
    key.isBitmap = bitmap;
    key.isOneWord = patternNameSize == 1;
    key.isCnsm = (patternNameControl >> 14) & 1;
    key.isChar16 = characterWidth == 16;
    key.colorCount = uint8_t(colorCount);
    sampler = CreateRotationSampler(key);
}

void Rbg0Screen::ReadMapAddresses(RotationParameters& set, uint32_t mapOffset, uint32_t firstRegister) {
    planeWidth = set.planeWidth;
    planeHeight = set.planeHeight;
    uint32_t planeBytes = 0, mapMask = 0, shift = 0;
    GetPlaneGeometry(planeBytes, mapMask, shift);
    const uint32_t base = mapOffset * 64;
    for (uint32_t plane = 0; plane < 16; ++plane) {
        const uint16_t value = vdp2->Register(firstRegister + 2 * (plane / 2));
        const uint32_t field = (plane & 1) ? (value >> 8) & 0x3F : value & 0x3F;
        set.mapAddresses[plane] = ((((field | base) >> shift) & mapMask) * planeBytes) % Vdp2::kVramSize;
    }
    if (&set == &setA && !bitmap) patternRange = {set.mapAddresses[0], set.mapAddresses[0] + planeBytes};
}

void Rbg0Screen::RecomputeParameters() {
    const uint16_t mapOffsets = vdp2->Register(MPOFR);
    ReadMapAddresses(setA, mapOffsets & 7, MPABRA);
    ReadMapAddresses(setB, (mapOffsets >> 4) & 7, MPABRB);
    const uint16_t mode = vdp2->Register(RPMD);
    if (UsesSetA(mode)) ReadRotationParameters(*vdp2, setA, true, tableStart);
    if (UsesSetB(mode)) ReadRotationParameters(*vdp2, setB, false, tableStart);
    coefficientRangeA = coefficientRangeB = Range{};
    if (dirty || recomputeRequested) {
        if (mode == 3) {
            ComputeCoordsByWindow();
        } else if (mode == 0 && !setA.coefficientsOn) {
            ComputeCoordsA();
        } else if (mode == 1 && !setB.coefficientsOn) {
            ComputeCoordsB();
        } else if (mode <= 2) {
            if (setA.coefficientsOn) coefficientRangeA = {setA.coefficientOffset, setA.coefficientOffset + kCoefficientRangeBytes};
            if (setB.coefficientsOn) coefficientRangeB = {setB.coefficientOffset, setB.coefficientOffset + kCoefficientRangeBytes};
            ComputeCoordsWithCoefficients();
        } else {
            // RPMD values above 3 read no table: every dot is transparent.
            FillCoordinates([](int32_t, int32_t) -> RotationParameters* { return nullptr; });
        }
        dirty = 1;
        redrawRequest = true;
    }
    recomputeRequested = false;
}

void Rbg0Screen::ReadWindowEnables() {
    const uint16_t control = vdp2->Register(WCTLC);
    window0Used = (control >> 1) & 1;
    window0Area = control & 1;
    window1Used = (control >> 3) & 1;
    window1Area = (control >> 2) & 1;
    if (!TakeWindowKeys()) return;
    if (window0Used || window1Used) {
        ClearTexture();
        parametersValid = false;
    }
    dirty = 1;
}

// ---- coordinates

template <typename Pick>
void Rbg0Screen::FillCoordinates(Pick&& pick) {
    if (isWithoutCoordinates) return;
    const RotationStep stepA = SetStep(setA), stepB = SetStep(setB);
    for (int32_t y = 0; y < lineCount; ++y) {
        const RotationLine lineA = LineStart(setA, y), lineB = LineStart(setB, y);
        RotationCoord* row = coordinates.data() + size_t(y) * size_t(lineWidth);
        for (int32_t x = 0; x < lineWidth; ++x) {
            RotationParameters* set = pick(y, x);
            if (!set) {
                row[x] = RotationCoord{};
                continue;
            }
            const bool isA = set == &setA;
            row[x] = MapCoordinate(*set, isA ? lineA : lineB, isA ? stepA : stepB, set->kxInUse, set->kyInUse, x);
        }
    }
}

void Rbg0Screen::ComputeCoordsA() {
    FillCoordinates([this](int32_t, int32_t) { return UseTableScaling(setA); });
}

void Rbg0Screen::ComputeCoordsB() {
    FillCoordinates([this](int32_t, int32_t) { return UseTableScaling(setB); });
}

// RPMD 0 and 1 use their set's coefficients; RPMD 2 falls back to set B where set A's
// coefficient makes the dot transparent.
void Rbg0Screen::ComputeCoordsWithCoefficients() {
    const CoefficientReader readerA = SelectCoefficientReader(setA), readerB = SelectCoefficientReader(setB);
    const uint16_t mode = vdp2->Register(RPMD);
    FillCoordinates([&](int32_t y, int32_t x) -> RotationParameters* {
        if (mode == 1) return ResolveScaling(setB, readerB, y, x) ? &setB : nullptr;
        if (ResolveScaling(setA, readerA, y, x)) return &setA;
        if (mode == 0) return nullptr;
        return ResolveScaling(setB, readerB, y, x) ? &setB : nullptr;
    });
}

// Set A inside the parameter window's span of each line, set B everywhere else; a transparent
// coefficient does not fall back to the other set.
void Rbg0Screen::ComputeCoordsByWindow() {
    const uint16_t control = vdp2->Register(WCTLD);
    const int window = (control & 2) ? 0 : (control & 8) ? 1 : 0;
    if (vdp2->windowTables[window].empty()) return;
    const CoefficientReader readerA = SelectCoefficientReader(setA), readerB = SelectCoefficientReader(setB);
    WindowLineSpan span;
    int32_t spanLine = -1;
    FillCoordinates([&](int32_t y, int32_t x) -> RotationParameters* {
        if (y != spanLine) {
            spanLine = y;
            if (!WindowSpanOfLine(window, y, span)) span = {};
        }
        const bool isInside = span.enabled && span.startX <= x && x < span.endX;
        RotationParameters& set = isInside ? setA : setB;
        return ResolveScaling(set, isInside ? readerA : readerB, y, x) ? &set : nullptr;
    });
}

// The window tables hold display lines, and full-resolution dots in hi-res: a half-height
// screen line stands for two display lines, a half-width dot for two dots.
bool Rbg0Screen::WindowSpanOfLine(int window, int32_t y, WindowLineSpan& span) const {
    const std::vector<WindowLineSpan>& table = vdp2->windowTables[window & 1];
    const size_t line = size_t(isHalfHeight ? 2 * y : y);
    if (line >= table.size()) return false;
    span = table[line];
    if (isHalfWidth) {
        span.startX = int16_t(span.startX / 2);
        span.endX = int16_t(span.endX / 2);
    }
    return true;
}

// ---- rendering

void Rbg0Screen::Render() { RenderLines(false); }

void Rbg0Screen::RenderWindowed() { RenderLines(true); }

void Rbg0Screen::RenderLines(bool isWindowed) {
    // The first render after new parameters only marks them valid; the frame's preparation
    // draws them.
    if (!parametersValid) {
        parametersValid = true;
        return;
    }
    // Window 0 decides when both windows are on.
    const int window = window0Used ? 0 : 1;
    const bool isInside = window == 0 ? window0Area : window1Area;
    if (isWindowed && vdp2 && vdp2->windowTables[window].size() < size_t(isHalfHeight ? 2 * lineCount : lineCount))
        return;  // tried again once the table covers the display
    const int32_t width = texture ? std::min({lineWidth, int32_t(texture->Desc().width)}) : 0;
    const int32_t height = texture ? std::min({lineCount, int32_t(texture->Desc().height)}) : 0;
    gfx::LockedRect locked;
    const gfx::Rect rect{0, 0, width, height};
    if (!isWithoutCoordinates && sampler && width > 0 && height > 0 && !gfx::Failed(texture->Lock(&locked, &rect))) {
        for (int32_t y = 0; y < height; ++y) {
            uint16_t* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch));
            const RotationCoord* coords = CoordinateLine(y);
            auto run = [&](int32_t a, int32_t b) {
                a = std::clamp(a, 0, width);
                b = std::clamp(b, 0, width);
                if (a < b) sampler->SampleLine(row, coords, a, b);
            };
            if (!isWindowed) {
                run(0, width);
                continue;
            }
            WindowLineSpan span;
            WindowSpanOfLine(window, y, span);
            // The dots the window does not let through are cleared.
            std::fill(row, row + width, uint16_t(0));
            if (isInside) {
                if (span.enabled) run(span.startX, span.endX);
            } else if (!span.enabled) {
                run(0, width);
            } else {
                run(0, span.startX);
                run(span.endX, width);
            }
        }
        texture->Unlock();
    }
    dirty = 0;
    redrawRequest = false;
}

void Rbg0Screen::PrepareFrame() {
    if (dirty) {
        if (window0Used || window1Used) RenderWindowed();
        else Render();
    }
    WriteQuad();
}

void Rbg0Screen::Draw(gfx::Device* target) {
    if (!on || !target) return;
    target->SetTexture(texture);
    target->SetVertexSource(vertexBuffer, gfx::kVertexStride);
    target->SetVertexFormat(gfx::kVertexFormat);
    target->DrawFromStream(gfx::kPrimitiveTriangleFan, 0, 2);
}

// ---- notifications

void Rbg0Screen::OnWindowsChanged() {
    if (!vdp2) return;
    if ((window0Used && vdp2->windowChanged[0]) || (window1Used && vdp2->windowChanged[1])) {
        ClearTexture();
        // The next render draws at once; parameters a write left invalid (a coefficient table
        // rewritten in this frame) are still computed again at the next decode.
        if (!parametersValid) recomputeRequested = true;
        parametersValid = true;
        dirty = 1;
    }
}

// Colour RAM holds the palettes and may hold the coefficient tables: with a table there in
// use, a write computes the coordinates again; otherwise a palette format draws again.
void Rbg0Screen::OnCramWrite(uint32_t, uint32_t, int) {
    if (!vdp2) return;
    const bool areCoefficientsInCram = vdp2->Register(RAMCTL) & kCoefficientsInCram;
    const uint16_t mode = vdp2->Register(RPMD);
    if (areCoefficientsInCram && ((UsesSetA(mode) && setA.coefficientsOn) || (UsesSetB(mode) && setB.coefficientsOn))) {
        if (!parametersValid) return;
        parametersValid = false;
        dirty = 1;
        recomputeRequested = true;
        return;
    }
    if (colorCount < 3) dirty = 1;
}

void Rbg0Screen::OnVramWrite(uint32_t offset, uint32_t, int) {
    if (!parametersValid) return;
    if (tableStart <= offset && offset < tableEnd) {
        parametersValid = false;
        dirty = 1;
        recomputeRequested = true;
        return;
    }
    const uint16_t mode = vdp2 ? vdp2->Register(RPMD) : 0;
    if ((UsesSetA(mode) && coefficientRangeA.Holds(offset)) || (UsesSetB(mode) && coefficientRangeB.Holds(offset))) {
        dirty = 1;
        parametersValid = false;
        return;
    }
    if (dirty) return;
    if (patternRange.Holds(offset) || (sampler && sampler->fetchedMin <= offset && offset <= sampler->fetchedMax))
        dirty = 1;
}
