#include "vdp2/vdp2.h"

#include <algorithm>
#include <cmath>

#include "bus/trace.h"
#include "vdp2/host_color.h"
#include "vdp2/vdp2_listener.h"
#include "vdp2/video_memory.h"

namespace {

constexpr int kSizeByteAccess = 0;
constexpr int kSizeWordAccess = 1;
constexpr int kSizeLongAccess = 2;

uint32_t ByteCount(int size) { return size == kSizeByteAccess ? 1 : size == kSizeWordAccess ? 2 : 4; }

uint32_t ReadImage(const uint8_t* image, uint32_t offset, int size) {
    const uint8_t* p = image + offset;
    return size == kSizeLongAccess ? ReadBigEndian32(p) : size == kSizeWordAccess ? ReadBigEndian16(p) : p[0];
}

void StoreImage(uint8_t* image, uint32_t offset, uint32_t value, int size) {
    uint8_t* p = image + offset;
    if (size == kSizeLongAccess) WriteBigEndian32(p, value);
    else if (size == kSizeWordAccess) WriteBigEndian16(p, value);
    else p[0] = uint8_t(value);
}

char SizeLetter(int size) { return size == kSizeByteAccess ? 'B' : size == kSizeWordAccess ? 'W' : 'L'; }

// TVMD fields.
int VerticalResolution(uint32_t tvmd) { return (tvmd >> 4) & 3; }    // VRESO
int InterlaceMode(uint32_t tvmd) { return (tvmd >> 6) & 3; }         // LSMD
int HorizontalResolution(uint32_t tvmd) { return tvmd & 3; }         // HRESO; bit 2 changes nothing

constexpr int32_t kHeights[3] = {224, 240, 256};
constexpr int32_t kWidths[4] = {320, 352, 640, 704};

}  // namespace

Vdp2::Vdp2()
    : vram(std::make_unique<MemoryBlock>(kVramSize)), cram(std::make_unique<MemoryBlock>(kCramSize)) {
    Reset();
}

Vdp2::~Vdp2() = default;

void Vdp2::Reset() {
    lastTvmd = kNoTvmd;
    SetRegister(Vdp2Register::TVMD, 0);
    SetRegister(Vdp2Register::EXTEN, 0);
    TVSTAT = 0;
    SetRegister(Vdp2Register::BGON, 0);
    for (uint32_t offset = Vdp2Register::MPABN0; offset <= Vdp2Register::MPOPRA; offset += 2)
        SetRegister(offset, 0);
    height = 224;
    interlace = false;
    width = 320;
    hiRes = false;
    logEnabled = false;
    std::fill(std::begin(colorCache), std::end(colorCache), 0);
}

// ---- registers

void Vdp2::WriteRegister(uint32_t offset, uint32_t value, int size) {
    if (offset >= Vdp2Register::kEnd) return;
    if (size == kSizeLongAccess) {
        WriteRegisterWord(offset + 2, value & 0xFFFF);
        WriteRegisterWord(offset, value >> 16);
        return;
    }
    // A byte at an even offset becomes the whole register; one at an odd offset is dropped.
    WriteRegisterWord(offset, value);
}

void Vdp2::WriteRegisterWord(uint32_t offset, uint32_t value) {
    if ((offset & 1) || offset >= Vdp2Register::kEnd) return;
    switch (offset) {
    case Vdp2Register::TVSTAT: TVSTAT = value; return;
    case Vdp2Register::HCNT: HCNT = value; return;
    case Vdp2Register::VCNT: VCNT = value; return;
    default: break;
    }
    SetRegister(offset, uint16_t(value));
    if (offset == Vdp2Register::TVMD) DecodeTvmd(value & 0xFFFF);
}

void Vdp2::DecodeTvmd(uint32_t tvmd) {
    if (int32_t(tvmd) == lastTvmd) return;
    lastTvmd = int32_t(tvmd);
    if (VerticalResolution(tvmd) < 3) height = kHeights[VerticalResolution(tvmd)];
    switch (InterlaceMode(tvmd)) {
    case 0: interlace = false; break;
    case 1: break;
    case 2: interlace = true; break;
    default:
        interlace = true;
        height *= 2;
        break;
    }
    // VRESO 3 keeps the height and double density doubles it again on every new value, so
    // the height is held at the most lines any per-line table has.
    height = std::min(height, kMaxHeight);
    width = kWidths[HorizontalResolution(tvmd)];
    hiRes = width >= 640;
}

uint32_t Vdp2::ReadRegister(uint32_t offset, int size) {
    TraceRead(offset, size);
    if ((offset & 1) || offset >= Vdp2Register::kEnd) return 0xFFFFFFFF;
    switch (offset) {
    case Vdp2Register::TVMD:
        // A long read of TVMD yields EXTEN alone.
        if (size == kSizeByteAccess) return Register(Vdp2Register::TVMD) >> 8;
        if (size == kSizeWordAccess) return Register(Vdp2Register::TVMD);
        return Register(Vdp2Register::EXTEN);
    case Vdp2Register::HCNT: {
        const double scaled = std::trunc(double(HCNT) * double(hcntScale));
        // Only the low 32 bits count; a scale no retiming sets (negative, huge) reads 0.
        if (!(scaled >= 0.0 && scaled < 18446744073709551616.0)) return 0;
        return uint32_t(uint64_t(scaled));
    }
    case Vdp2Register::TVSTAT: return TVSTAT;
    case Vdp2Register::VCNT: return VCNT;
    default:
        // Every size reads the one register at the offset, not a pair.
        return Register(offset);
    }
}

void Vdp2::TraceRead(uint32_t offset, int size) const {
    if (!logEnabled || offset == Vdp2Register::TVSTAT) return;
    if (offset == Vdp2Register::HCNT) {
        const double scaled = double(HCNT) * double(hcntScale);
        Trace("VDP2 : Read access Registers hcnt.%c %8d \n", SizeLetter(size),
              scaled >= 0.0 && scaled < 2147483648.0 ? int(scaled) : 0);
        return;
    }
    Trace("VDP2 : Read access Registers %5X.%c (PC=%8X)\n", offset, SizeLetter(size),
          tracedProgramCounter ? *tracedProgramCounter : 0);
}

// ---- the bus window of colour RAM and the registers

namespace {

constexpr uint32_t kCramWindow = 0x0;
constexpr uint32_t kRegisterWindow = 0x8;

uint32_t WindowOf(uint32_t offset) { return (offset >> 16) & 0xF; }

}  // namespace

uint32_t Vdp2::ReadRegisterWindow(uint32_t offset, int size) {
    switch (WindowOf(offset)) {
    case kCramWindow: return ReadCram(offset & 0xFFF, size);
    case kRegisterWindow: return ReadRegister(offset & 0x1FFFF, size);
    default: return 0;
    }
}

void Vdp2::WriteRegisterWindow(uint32_t offset, uint32_t value, int size) {
    switch (WindowOf(offset)) {
    case kCramWindow: WriteCram(offset & 0xFFF, value, size); return;
    case kRegisterWindow: WriteRegister(offset & 0x1FFFF, value, size); return;
    default: return;
    }
}

// ---- VRAM

void Vdp2::WriteVram(uint32_t address, uint32_t value, int size) {
    const uint32_t offset = address & kVramMask;
    if (ReadWrapped(vram->data, kVramMask, offset, size) == value) return;
    if (listener) listener->VramWritten(offset, value, size);
    WriteWrapped(vram->data, kVramMask, offset, value, size);
}

uint32_t Vdp2::ReadVram(uint32_t address, int size) const {
    return ReadWrapped(vram->data, kVramMask, address, size);
}

// ---- colour RAM

void Vdp2::WriteCram(uint32_t offset, uint32_t value, int size) {
    // Nothing may pass the spare bytes: a write that would is dropped whole.
    if (offset >= kCramSize || ByteCount(size) > kCramSize - offset) return;
    if (ReadImage(cram->data, offset, size) != value && listener) listener->CramWritten(offset, value, size);
    if (CramMode() == 0 && offset < kCramMirror) StoreImage(cram->data, offset + kCramMirror, value, size);
    StoreImage(cram->data, offset, value, size);
    UpdateColorCache(offset, value, size);
}

uint32_t Vdp2::ReadCram(uint32_t offset, int size) const {
    offset &= 0xFFF;
    const uint32_t count = ByteCount(size);
    uint32_t value = 0;
    // The bytes of a long read at 0xFFF past the spare bytes read 0.
    for (uint32_t i = 0; i < count; ++i) value = (value << 8) | (offset + i < kCramSize ? cram->data[offset + i] : 0);
    return value;
}

// Entries 2048 and 2049 are never written, whatever offset the write had.
void Vdp2::UpdateColorCache(uint32_t offset, uint32_t value, int size) {
    const int mode = CramMode();
    if (size == kSizeByteAccess || mode == 3) return;
    const uint32_t entry = offset / 2;
    auto set = [this](uint32_t index, uint16_t color) {
        if (index < uint32_t(kPaletteColors)) colorCache[index] = color;
    };
    if (mode == 2) {
        if (size == kSizeLongAccess) set(entry, HostColorFromRgb888(value));
        // A word completes a colour only as the second half of its long.
        else if (offset % 4 == 2) set(entry - 1, HostColorFromRgb888(ReadBigEndian32(cram->data + offset - 2)));
        return;
    }
    const bool isMirrored = mode == 0 && offset < kCramMirror;
    const uint32_t mirrorEntries = kCramMirror / 2;
    auto set555 = [&](uint32_t index, uint32_t color) {
        set(index, HostColorFromRgb555(color));
        if (isMirrored) set(index + mirrorEntries, HostColorFromRgb555(color));
    };
    if (size == kSizeWordAccess) {
        set555(entry, value);
    } else {
        set555(entry, value >> 16);
        set555(entry + 1, value & 0xFFFF);
    }
}
