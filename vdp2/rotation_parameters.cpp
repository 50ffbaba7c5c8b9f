/*
 * Turns a rotation parameter table in VRAM into map coordinates. A set is decoded first, which
 * also locates its coefficient table; LineStart and SetStep then reduce it to terms per line and
 * per set, and MapCoordinate joins those with a scaling for one dot. With coefficients,
 * CoefficientIndex picks the entry and the selected reader leaves the scaling in the set's kxInUse
 * and kyInUse. The next usable entry overwrites both, so they must be used before it is read.
 */
#include "vdp2/rotation_parameters.h"

#include <cmath>

#include "vdp2/vdp2.h"
#include "vdp2/video_memory.h"

namespace {

constexpr float kOver1023 = 1.0f / 1023.0f;
constexpr float kOver65535 = 1.0f / 65535.0f;
constexpr uint32_t kCramMask = 0xFFF;  // 4 KB of colour RAM
constexpr uint16_t kCoefficientsInCram = 1u << 15;  // RAMCTL CRKTE

// The low `bits` bits of a value as a two's complement integer.
int32_t SignedField(uint32_t value, int bits) {
    // Flipping the sign bit and subtracting its weight extends the sign: with 3 bits, 5 becomes 5
    // ^ 4 = 1, then 1 - 4 = -3.
    const uint32_t field = value & ((1u << bits) - 1);
    const uint32_t sign = 1u << (bits - 1);
    return int32_t(field ^ sign) - int32_t(sign);
}

// An integer of -1 with lo 0x8000 has the fraction 512 / 1023, so the result is about -0.4995.
float WithFraction10(int32_t integer, uint16_t lo) { return float(integer) + float((lo >> 6) & 0x3FF) * kOver1023; }

// Reads the table's words through the VDP2's VRAM handler, which wraps at 512 KB.
class TableReader {
public:
    TableReader(const Vdp2& vdp2, uint32_t base) : vdp2(vdp2), base(base) {}

    uint16_t Word(uint32_t offset) const { return uint16_t(vdp2.ReadVram(base + offset, 1)); }
    // hi's low `bits` bits signed, plus lo's ten-bit fraction.
    float Fixed10(uint32_t offset, int bits) const { return WithFraction10(SignedField(Word(offset), bits), Word(offset + 2)); }
    // hi's low eight bits signed, plus lo over 65,535.
    float Fixed16(uint32_t offset) const {
        return float(SignedField(Word(offset), 8)) + float(Word(offset + 2)) * kOver65535;
    }
    float Integer14(uint32_t offset) const { return float(SignedField(Word(offset), 14)); }

private:
    const Vdp2& vdp2;
    uint32_t base;
};

void LocateCoefficientTable(const Vdp2& vdp2, RotationParameters& set) {
    const int n = set.isSetA ? 0 : 8;
    const uint16_t control = vdp2.Register(Vdp2Register::KTCTL);
    const uint16_t offsets = vdp2.Register(Vdp2Register::KTAOF);
    set.coefficientsOn = (control >> n) & 1;
    // Returning here leaves the memory, offset and mode of an earlier read in place, so they count
    // only while coefficientsOn is true.
    if (!set.coefficientsOn) return;
    const bool isInCram = vdp2.Register(Vdp2Register::RAMCTL) & kCoefficientsInCram;
    set.coefficientMemory = isInCram ? vdp2.Cram() : vdp2.Vram();
    set.coefficientMask = isInCram ? kCramMask : Vdp2::kVramMask;
    set.oneWordCoefficients = (control >> (n + 1)) & 1;
    // KAst counts entries, not bytes: a one-word table with KTAOF field 2 and KAst 0x10 starts at
    // 2 * 0x20000 + 0x20 = 0x40020.
    const uint32_t offset = set.oneWordCoefficients ? ((offsets >> n) & 7) * 0x20000u + set.kast * 2u
                                                    : ((offsets >> n) & 3) * 0x40000u + set.kast * 4u;
    set.coefficientOffset = offset % Vdp2::kVramSize;
    set.coefficientMode = uint8_t((control >> (n + 2)) & 3);
}

// The usable value of an entry into kx and ky in use, as the set's coefficient mode says.
int UseCoefficient(RotationParameters& set, float value) {
    switch (set.coefficientMode) {
    case 0: set.kxInUse = set.kyInUse = value; break;
    case 1: set.kxInUse = value, set.kyInUse = set.ky; break;
    default: set.kyInUse = value, set.kxInUse = set.kx; break;
    }
    return 0;
}

// Entry `index` of `bytes` bytes; the byte offset wraps within the table's memory, so a table
// placed near the end of colour RAM, or an index past it, never leaves that memory.
uint32_t ReadEntry(const RotationParameters& set, int32_t index, uint32_t bytes) {
    if (!set.coefficientMemory) return 0;
    // A negative index counts back from the table start through unsigned wraparound: -1 with
    // four-byte entries subtracts 4.
    const uint32_t at = set.coefficientOffset + uint32_t(index) * bytes;
    return ReadWrapped(set.coefficientMemory, set.coefficientMask, at, bytes == 4 ? 2 : 1);
}

}  // namespace

int32_t TruncateToInt32(float value) {
    if (std::isnan(value)) return 0;
    // The float nearest INT32_MAX is 2^31 itself, which no longer fits, so the test must include
    // equality; casting an out-of-range float is undefined.
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return int32_t(value);
}

void ReadRotationParameters(const Vdp2& vdp2, RotationParameters& set, bool isSetA, uint32_t tableStart) {
    const TableReader table(vdp2, isSetA ? tableStart : tableStart + 0x80);
    set.isSetA = isSetA;
    set.xst = table.Fixed10(0x00, 13);
    set.yst = table.Fixed10(0x04, 13);
    set.zst = table.Fixed10(0x08, 13);
    set.deltaXst = table.Fixed10(0x0C, 3);
    set.deltaYst = table.Fixed10(0x10, 3);
    set.deltaX = table.Fixed10(0x14, 3);
    set.deltaY = table.Fixed10(0x18, 3);
    float* const matrix[6] = {&set.a, &set.b, &set.c, &set.d, &set.e, &set.f};
    for (uint32_t i = 0; i < 6; ++i) *matrix[i] = table.Fixed10(0x1C + 4 * i, 4);
    set.px = table.Integer14(0x34);
    set.py = table.Integer14(0x36);
    set.pz = table.Integer14(0x38);
    set.cx = table.Integer14(0x3C);
    set.cy = table.Integer14(0x3E);
    set.cz = table.Integer14(0x40);
    set.mx = table.Fixed10(0x44, 14);
    set.my = table.Fixed10(0x48, 14);
    set.kx = table.Fixed16(0x4C);
    set.ky = table.Fixed16(0x50);
    set.kast = table.Word(0x54);
    set.deltaKast = table.Fixed10(0x58, 10);
    set.deltaKax = table.Fixed10(0x5C, 10);
    set.coefficientsOn = false;
    // Must follow the reads above, because the table's start depends on isSetA and kast.
    LocateCoefficientTable(vdp2, set);
}

int ReadCoefficient2Word(RotationParameters& set, int32_t index) {
    const uint32_t entry = ReadEntry(set, index, 4);
    // A transparent entry leaves kxInUse and kyInUse as they were.
    if (entry & 0x80000000u) return 1;
    return UseCoefficient(set, float(SignedField(entry >> 16, 8)) + float(entry & 0xFFFF) * kOver65535);
}

int ReadCoefficient1Word(RotationParameters& set, int32_t index) {
    const uint32_t entry = ReadEntry(set, index, 2);
    if (entry & 0x8000) return 1;
    // Entry 0x7E00 has integer field 31, which is -1, and fraction 512 / 1023, giving about
    // -0.4995.
    return UseCoefficient(set, float(SignedField(entry >> 10, 5)) + float(entry & 0x3FF) * kOver1023);
}

int ReadNoCoefficient(RotationParameters& set, int32_t) {
    set.kxInUse = set.kyInUse = 0;
    return 1;
}

CoefficientReader SelectCoefficientReader(const RotationParameters& set) {
    // Mode 3 is tested first because it makes the dot transparent whatever the entry size.
    if (set.coefficientMode >= 3) return ReadNoCoefficient;
    return set.oneWordCoefficients ? ReadCoefficient1Word : ReadCoefficient2Word;
}

RotationLine LineStart(const RotationParameters& s, int32_t line) {
    const float y = float(line);
    const float sx = s.xst + s.deltaXst * y - s.px;
    const float sy = s.yst + s.deltaYst * y - s.py;
    const float sz = s.zst - s.pz;
    return {s.a * sx + s.b * sy + s.c * sz, s.d * sx + s.e * sy + s.f * sz};
}

RotationStep SetStep(const RotationParameters& s) {
    const float vx = s.px - s.cx, vy = s.py - s.cy, vz = s.pz - s.cz;
    return {s.a * s.deltaX + s.b * s.deltaY, s.d * s.deltaX + s.e * s.deltaY,
            s.a * vx + s.b * vy + s.c * vz + s.cx + s.mx, s.d * vx + s.e * vy + s.f * vz + s.cy + s.my};
}

RotationCoord MapCoordinate(const RotationParameters& set, const RotationLine& line, const RotationStep& step,
                            float kx, float ky, int32_t x) {
    const float dot = float(x);
    // The scaling applies to the rotated line position only, not to xp: kx 0.5, xs 10, dx 1, dot
    // 20 and xp 100 give 0.5 * 30 + 100 = 115. The coordinate keeps the set's address, so the set
    // must stay in place as long as the coordinate is used.
    RotationCoord coord{TruncateToInt32(kx * (line.xs + step.dx * dot) + step.xp),
                        TruncateToInt32(ky * (line.ys + step.dy * dot) + step.yp), &set};
    switch (set.screenOverMode) {
    case 0:
        // The mask repeats the map correctly only for a power-of-two size; with 2048, -1 becomes
        // 2047 and 2050 becomes 2.
        coord.x &= set.wrapWidth - 1;
        coord.y &= set.wrapHeight - 1;
        break;
    case 3:
        // 513 values each way: 512 itself is still inside.
        if (coord.x < 0 || coord.x > 512 || coord.y < 0 || coord.y > 512) coord.parameters = nullptr;
        break;
    default:
        if (coord.x < 0 || coord.x >= set.wrapWidth || coord.y < 0 || coord.y >= set.wrapHeight)
            coord.parameters = nullptr;
        break;
    }
    return coord;
}

int32_t CoefficientIndex(const RotationParameters& set, int32_t line, int32_t x) {
    const float start = float(TruncateToInt32(set.deltaKast * float(line)));
    return TruncateToInt32(start + set.deltaKax * float(x));
}
