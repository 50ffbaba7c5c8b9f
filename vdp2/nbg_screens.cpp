/*
 * Turns the VDP2 registers into the drawing state of four scroll screens, with one table row per
 * screen saying where its fields sit. A refresh goes through ReadFullRegisters (zoom, line scroll,
 * bitmaps) or the shorter ReadCellRegisters, and both share the steps for priority, windows,
 * colours and cell layout. Each step compares new values with keys kept from the last refresh and
 * sets dirty on a difference, so an unchanged screen is not marked for redrawing. Colours are read
 * before the layout because the layout keys include them.
 */
#include "vdp2/nbg_screens.h"

#include "vdp2/vdp2.h"

using namespace Vdp2Register;

namespace {

// How a scroll integer register is read.
enum class IntegerForm { Bits11, Signed16, Unsigned16 };

// Stands in for a register the screen does not have; it must never be passed to Register.
constexpr uint32_t kNone = 0xFFFFFFFF;
// PNCN bits a one-word name's decode takes: CNSM (14), SPLT (7-5), SPCN (4-0).
constexpr uint16_t kNameDecodeBits = 0x40FF;

}  // namespace

// A field is read as (register >> shift) & mask, so two screens sharing a register differ only in
// their shifts. Members named Bit are shifts for a single bit.
struct NbgRegisters {
    uint32_t priority;
    int priorityShift;
    int enableBit, transparencyOffBit;  // BGON
    uint32_t scrollX, scrollXFraction, scrollY, scrollYFraction;
    IntegerForm scrollXForm, scrollYForm;
    uint32_t zoomX, zoomXFraction, zoomY, zoomYFraction;
    int scrollControlShift;  // SCRCTL
    uint32_t lineTableUpper, lineTableLower;
    uint32_t windowControl;
    int windowShift;
    uint32_t characterControl;
    int colorCountShift, colorCountMask;
    int bitmapBit, characterSizeBit, bitmapSizeShift;
    int bitmapPaletteShift;  // BMPNA
    int planeSizeShift;      // PLSZ
    uint32_t patternName;    // PNCNx
    int mapOffsetShift;      // MPOFN
    uint32_t mapAB, mapCD;
    int cramOffsetShift;     // CRAOFA
    int colorEnableBit;      // CCCTL
    uint32_t ratio;
    int ratioShift;
};

namespace {

// The initialisers are positional, so their order must follow NbgRegisters exactly. Rows 2 and 3
// hold kNone for fractions, zoom and line tables and -1 as bitmapBit. ReadFullRegisters uses these
// without a check, so those two rows suit only ReadCellRegisters.
constexpr NbgRegisters kScreens[4] = {
    {PRINA, 0, 0, 8, SCXIN0, SCXDN0, SCYIN0, SCYDN0, IntegerForm::Bits11, IntegerForm::Signed16, ZMXIN0, ZMXDN0,
     ZMYIN0, ZMYDN0, 0, LSTA0U, LSTA0L, WCTLA, 0, CHCTLA, 4, 7, 1, 0, 2, 0, 0, PNCN0, 0, MPABN0, MPCDN0, 0, 0, CCRNA, 0},
    {PRINA, 8, 1, 9, SCXIN1, SCXDN1, SCYIN1, SCYDN1, IntegerForm::Signed16, IntegerForm::Signed16, ZMXIN1, ZMXDN1,
     ZMYIN1, ZMYDN1, 8, LSTA1U, LSTA1L, WCTLA, 8, CHCTLA, 12, 3, 9, 8, 10, 8, 2, PNCN1, 4, MPABN1, MPCDN1, 4, 1, CCRNA,
     8},
    {PRINB, 0, 2, 10, SCXN2, kNone, SCYN2, kNone, IntegerForm::Bits11, IntegerForm::Bits11, kNone, kNone, kNone, kNone,
     0, kNone, kNone, WCTLB, 0, CHCTLB, 1, 1, -1, 0, 0, 0, 4, PNCN2, 8, MPABN2, MPCDN2, 8, 2, CCRNB, 0},
    {PRINB, 8, 3, 11, SCXN3, kNone, SCYN3, kNone, IntegerForm::Unsigned16, IntegerForm::Unsigned16, kNone, kNone, kNone,
     kNone, 0, kNone, kNone, WCTLB, 8, CHCTLB, 5, 1, -1, 4, 0, 0, 6, PNCN3, 12, MPABN3, MPCDN3, 12, 3, CCRNB, 8},
};

// The same register value scrolls differently by form: 0xFFFF gives 2047 as Bits11, -1 as Signed16
// and 65535 as Unsigned16.
float ScrollInteger(uint16_t value, IntegerForm form) {
    switch (form) {
    case IntegerForm::Bits11: return float(value & 0x7FF);
    case IntegerForm::Signed16: return float(int16_t(value));
    default: return float(value);
    }
}

// A fraction register: its high byte over 255.
float Fraction(uint16_t value) { return float(value >> 8) / 255.0f; }

// Joins three high bits and the low word into a byte address that is a multiple of 4; bit 0 of
// lower is dropped. Upper 1 and lower 3 give (0x8000 | 1) * 4 = 0x20004.
int32_t TableAddress(uint16_t upper, uint16_t lower) {
    return int32_t(((uint32_t(upper & 7) << 15) | uint32_t(lower >> 1)) * 4);
}

// Scroll and zoom are compared as whole hundredths, cut toward zero. Fraction bytes 0, 1 and 2 (up
// to 0.0078) all give 0, while 3 (0.0118) gives 1 and so counts as a change.
int32_t Hundredths(float value) { return int32_t(value * 100.0f); }

// Both tables are indexed by the two-bit bitmap size: 0 is 512 x 256, 1 is 512 x 512, 2 is 1024 x
// 256 and 3 is 1024 x 512.
constexpr int32_t kBitmapWidths[4] = {512, 512, 1024, 1024};
constexpr int32_t kBitmapHeights[4] = {256, 512, 256, 512};

}  // namespace

NormalScreen::NormalScreen(int layerId) : ScrollScreen(layerId), registers(kScreens[layerId & 3]) {}

// ReadCellRegisters never writes the zoom, so the 1:1 scale set here stays in force through it.
Nbg2Screen::Nbg2Screen(int layerId) : NormalScreen(layerId) {
    zoomX = 1.0f;
    zoomY = 1.0f;
}

// Returns whether the rest of the refresh should run. Priority 0 returns before on is touched,
// while a clear BGON bit switches the screen off.
bool NormalScreen::ReadCommonStart() {
    const NbgRegisters& r = registers;
    const uint16_t bgon = vdp2->Register(BGON);
    priority = uint8_t((vdp2->Register(r.priority) >> r.priorityShift) & 7);
    if (priority == 0) return false;
    if (!((bgon >> r.enableBit) & 1)) {
        on = false;
        return false;
    }
    // Coming back from off, the picture may be stale even if every key still matches, so all
    // planes are redrawn.
    if (!on) {
        dirty = 1;
        RedrawAllPlanes();
    }
    on = true;
    return true;
}

// After the shift, bits 0 and 1 are the area and enable of window 0, and bits 2 and 3 those of
// window 1. An area keeps its last value while its window is off.
void NormalScreen::ReadWindows() {
    const uint16_t control = uint16_t(vdp2->Register(registers.windowControl) >> registers.windowShift);
    window0Used = (control >> 1) & 1;
    if (window0Used) window0Area = control & 1;
    window1Used = (control >> 3) & 1;
    if (window1Used) window1Area = (control >> 2) & 1;
}

// A window switched on, off or to its other side renders the screen again.
void NormalScreen::ReadWindowKeys() {
    // Both callers run ReadWindows first, so the flags tested below belong to this refresh.
    if (!TakeWindowKeys()) return;
    if (window0Used || window1Used) ClearTexture();
    dirty = 1;
}

// The offset is not among the cell layout keys, so a change reaches the planes through this call
// and does not by itself rebuild their caches. Bitmaps do compare it, in BitmapKeys.
void NormalScreen::ReadCramOffset() {
    const int32_t offset = int32_t((vdp2->Register(CRAOFA) >> registers.cramOffsetShift) & 7);
    if (offset == cramOffset) return;
    SetPaletteOffsetOfPlanes(offset);
    cramOffset = offset;
}

// Colour count, CRAM mode and offset, transparency and the colour calculation.
void NormalScreen::ReadColors() {
    const NbgRegisters& r = registers;
    colorCount = int32_t((vdp2->Register(r.characterControl) >> r.colorCountShift) & r.colorCountMask);
    cramMode = uint16_t(vdp2->CramMode());
    ReadCramOffset();
    transparency = !((vdp2->Register(BGON) >> r.transparencyOffBit) & 1);
    ReadColorCalculation();
}

void NormalScreen::ReadPlaneSize() {
    switch ((vdp2->Register(PLSZ) >> registers.planeSizeShift) & 3) {
    case 0: planeWidth = 1, planeHeight = 1; break;
    case 1: planeWidth = 2, planeHeight = 1; break;
    case 3: planeWidth = 2, planeHeight = 2; break;
    default: break;  // 2 keeps the previous plane size
    }
}

// The table address, interval and switches are set before LoadLineScroll is called, and the
// colours before either layout method, which both use colorCount, cramMode and transparency.
void NormalScreen::ReadFullRegisters() {
    const NbgRegisters& r = registers;
    if (!ReadCommonStart()) return;
    scrollX = ScrollInteger(vdp2->Register(r.scrollX), r.scrollXForm) + Fraction(vdp2->Register(r.scrollXFraction));
    scrollY = ScrollInteger(vdp2->Register(r.scrollY), r.scrollYForm) + Fraction(vdp2->Register(r.scrollYFraction));
    zoomX = float(vdp2->Register(r.zoomX) & 7) + Fraction(vdp2->Register(r.zoomXFraction));
    zoomY = float(vdp2->Register(r.zoomY) & 7) + Fraction(vdp2->Register(r.zoomYFraction));
    const uint16_t control = uint16_t(vdp2->Register(SCRCTL) >> r.scrollControlShift);
    // A switch turned off changes the picture as one turned on does.
    if (int32_t(control & 0x3F) != scrollControlKey) {
        // The key holds all six control bits, so a new line interval also causes a redraw.
        scrollControlKey = control & 0x3F;
        dirty = 1;
    }
    lineZoom = (control >> 3) & 1;
    lineScrollY = (control >> 2) & 1;
    lineScrollX = (control >> 1) & 1;
    verticalCellScroll = control & 1;
    if (lineScrollX || lineScrollY || lineZoom) {
        lineScrollTable = TableAddress(vdp2->Register(r.lineTableUpper), vdp2->Register(r.lineTableLower));
        // Bits 5-4 are a power of two: a value of 2 gives an interval of 4 lines.
        lineInterval = 1 << ((control >> 4) & 3);
    } else {
        lineScrollTable = 0;
    }
    if (verticalCellScroll) verticalCellScrollTable = TableAddress(vdp2->Register(VCSTAU), vdp2->Register(VCSTAL));
    ReadWindows();
    LoadLineScroll();
    const int32_t view[4] = {Hundredths(scrollX), Hundredths(scrollY), Hundredths(zoomX), Hundredths(zoomY)};
    if (view[0] != viewKeys[0] || view[1] != viewKeys[1] || view[2] != viewKeys[2] || view[3] != viewKeys[3]) {
        dirty = 1;
        for (int i = 0; i < 4; ++i) viewKeys[i] = view[i];
    }
    ReadWindowKeys();
    ReadColors();
    if ((vdp2->Register(r.characterControl) >> r.bitmapBit) & 1) ReadBitmapLayout();
    else ReadCellLayout();
}

void NormalScreen::ReadBitmapLayout() {
    const NbgRegisters& r = registers;
    const uint16_t characterControl = vdp2->Register(r.characterControl);
    bitmap = true;
    const uint32_t size = (characterControl >> r.bitmapSizeShift) & 3;
    bitmapWidth = kBitmapWidths[size];
    bitmapHeight = kBitmapHeights[size];
    // The map offset selects a start in steps of 0x20000 bytes, so offset 3 starts at 0x60000.
    const int32_t address = int32_t(((vdp2->Register(MPOFN) >> r.mapOffsetShift) & 7) * 0x20000);
    mapAddresses[0] = address;
    bitmapPalette = int32_t((vdp2->Register(BMPNA) >> r.bitmapPaletteShift) & 7);
    bitmapStart = address;
    const int32_t dots = bitmapWidth * bitmapHeight;
    // The end is exclusive and follows from the bytes per dot: a half for colour count 0, one for
    // 1, four for 4 and two otherwise. A 512 x 256 bitmap has 131072 dots, so it spans 65536 bytes
    // with count 0 and 524288 with count 4.
    switch (colorCount) {
    case 0: bitmapEnd = bitmapStart + dots / 2; break;
    case 1: bitmapEnd = bitmapStart + dots; break;
    case 4: bitmapEnd = bitmapStart + dots * 4; break;
    default: bitmapEnd = bitmapStart + dots * 2; break;
    }
    // Runs once on the change from cells to bitmap. Setting the key also makes IsLayoutUnchanged
    // fail when cells return, which is what rebuilds the caches released here.
    if (!layoutKeys.bitmap) {
        ReleasePlaneCaches();
        dirty = 1;
        layoutKeys.bitmap = true;
    }
    const BitmapKeys keys{bitmapWidth, bitmapHeight, colorCount,  bitmapPalette,
                          cramMode,    cramOffset,   bitmapStart, transparency};
    if (keys == bitmapKeys) return;
    bitmapKeys = keys;
    dirty = 1;
}

void NormalScreen::ReadCellLayout() {
    const NbgRegisters& r = registers;
    const uint16_t characterControl = vdp2->Register(r.characterControl);
    bitmap = false;
    characterWidth = characterHeight = ((characterControl >> r.characterSizeBit) & 1) ? 16 : 8;
    ReadPlaneSize();
    mapWidth = mapHeight = 2;
    patternNameControl = vdp2->Register(r.patternName);
    // Bit 15 set means one-word pattern names.
    patternNameSize = (patternNameControl >> 15) & 1;
    uint32_t planeBytes = 0, mapMask = 0, shift = 0;
    GetPlaneGeometry(planeBytes, mapMask, shift);
    const uint32_t mapOffset = (vdp2->Register(MPOFN) >> r.mapOffsetShift) & 7;
    const uint16_t fields[4] = {vdp2->Register(r.mapAB), uint16_t(vdp2->Register(r.mapAB) >> 8), vdp2->Register(r.mapCD),
                                uint16_t(vdp2->Register(r.mapCD) >> 8)};
    for (int plane = 0; plane < 4; ++plane) {
        // The nine-bit map number has the offset on top and the plane's six bits below: offset 1
        // and field 5 give 0x45. GetPlaneGeometry's shift and mask then reduce it to a plane
        // index, and the VRAM mask wraps the resulting address.
        const uint32_t number = mapOffset << 6 | (fields[plane] & 0x3F);
        mapAddresses[plane] = int32_t((((number >> shift) & mapMask) * planeBytes) & Vdp2::kVramMask);
    }
    // Rebuilding the caches is kept for real layout changes; scrolling alone passes through here
    // without it.
    if (IsLayoutUnchanged()) return;
    RebuildPlaneCaches();
    dirty = 1;
    StoreLayoutKeys();
}

// Must compare the same fields that StoreLayoutKeys saves: one compared but not saved could force
// a rebuild at every refresh. Character width stands for height too, as the two are always set
// equal. Pattern name bits outside kNameDecodeBits and bit 15 are ignored.
bool NormalScreen::IsLayoutUnchanged() const {
    const LayoutKeys& k = layoutKeys;
    for (int plane = 0; plane < 4; ++plane)
        if (k.mapAddresses[plane] != mapAddresses[plane]) return false;
    return k.colorCount == colorCount && k.characterSize == characterWidth && k.planeWidth == planeWidth &&
           k.planeHeight == planeHeight && k.bitmap == bitmap && k.cramMode == cramMode &&
           k.transparency == transparency && k.patternNameSize == patternNameSize &&
           k.patternNameBits == (patternNameControl & kNameDecodeBits);
}

void NormalScreen::StoreLayoutKeys() {
    LayoutKeys& k = layoutKeys;
    k.colorCount = colorCount;
    k.characterSize = characterWidth;
    k.planeWidth = planeWidth;
    k.planeHeight = planeHeight;
    k.bitmap = bitmap;
    k.cramMode = cramMode;
    k.transparency = transparency;
    k.patternNameSize = patternNameSize;
    k.patternNameBits = patternNameControl & kNameDecodeBits;
    for (int plane = 0; plane < 4; ++plane) k.mapAddresses[plane] = mapAddresses[plane];
}

// The refresh for screens without fractions, zoom, line scroll or bitmaps; only the first two view
// keys are used.
void NormalScreen::ReadCellRegisters() {
    const NbgRegisters& r = registers;
    if (!ReadCommonStart()) {
        // Priority 0 leaves on as it was, so it is cleared here; the next visible refresh then
        // redraws all planes.
        on = false;
        return;
    }
    scrollX = ScrollInteger(vdp2->Register(r.scrollX), r.scrollXForm);
    scrollY = ScrollInteger(vdp2->Register(r.scrollY), r.scrollYForm);
    ReadWindows();
    if (Hundredths(scrollX) != viewKeys[0] || Hundredths(scrollY) != viewKeys[1]) {
        dirty = 1;
        viewKeys[0] = Hundredths(scrollX);
        viewKeys[1] = Hundredths(scrollY);
    }
    ReadWindowKeys();
    ReadColors();
    ReadCellLayout();
}

// ---- colour calculation per screen

namespace {

// The ratio is five bits wide, 0 to 31.
uint8_t RatioField(const Vdp2& vdp2, const NbgRegisters& r) {
    return uint8_t((vdp2.Register(r.ratio) >> r.ratioShift) & 0x1F);
}

bool IsColorEnabled(const Vdp2& vdp2, const NbgRegisters& r) { return (vdp2.Register(CCCTL) >> r.colorEnableBit) & 1; }

}  // namespace

// Special mode 0 turns the calculation on with the ratio; mode 1 does so for one-word pattern
// names with PNCN0 bit 8 set (as the previous refresh stored them). The enable bit clear
// switches it off.
void Nbg0Screen::ReadColorCalculation() {
    if (!IsColorEnabled(*vdp2, registers)) {
        colorCalculation = false;
        colorRatio = 0;
        return;
    }
    const uint32_t mode = vdp2->Register(SFCCMD) & 3;
    if (mode == 0) {
        colorCalculation = true;
        colorRatio = RatioField(*vdp2, registers);
    } else if (mode == 1 && patternNameSize == 1 && (patternNameControl & 0x100)) {
        colorCalculation = true;
        colorRatio = RatioField(*vdp2, registers);
    }
}

// The ratio is zeroed when the calculation is off, so no earlier value lingers.
void Nbg1Screen::ReadColorCalculation() {
    colorCalculation = IsColorEnabled(*vdp2, registers);
    colorRatio = colorCalculation ? RatioField(*vdp2, registers) : 0;
}

void Nbg2Screen::ReadColorCalculation() {
    colorCalculation = IsColorEnabled(*vdp2, registers);
    colorRatio = colorCalculation ? RatioField(*vdp2, registers) : 0;
}

// Besides the enable bit, this screen needs its special mode, SFCCMD bits 7-6, to be 0: a register
// value of 0x40 gives mode 1 and turns the calculation off.
void Nbg3Screen::ReadColorCalculation() {
    colorCalculation = IsColorEnabled(*vdp2, registers) && ((vdp2->Register(SFCCMD) >> 6) & 3) == 0;
    colorRatio = colorCalculation ? RatioField(*vdp2, registers) : 0;
}
