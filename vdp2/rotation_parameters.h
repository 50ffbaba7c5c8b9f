#pragma once

#include <cstdint>

class Vdp2;

// One rotation parameter set (A or B) of the rotation screen, as read from the rotation
// parameter table in VRAM. The program keeps set A at the table start and set B 0x80 bytes
// further; every value is big-endian, "hi" the word at the offset and "lo" the word after it:
//
//   offset  field             integer part                      fraction
//   0x00    Xst, Yst, Zst     hi 12-0, signed 13 bits           (lo >> 6) & 0x3FF over 1,023
//   0x0C    dXst, dYst        hi 2-0, signed 3 bits             as above
//   0x14    dX, dY            hi 2-0, signed 3 bits             as above
//   0x1C    A B C D E F       hi 3-0, signed 4 bits             as above
//   0x34    Px Py Pz          the word's 13-0, signed 14 bits   none (0x3A unused)
//   0x3C    Cx Cy Cz          as Px                             none (0x42 unused)
//   0x44    Mx, My            hi 13-0, signed 14 bits           as above
//   0x4C    kx, ky            hi 7-0, signed 8 bits             lo over 65,535
//   0x54    KAst              hi, unsigned                      not read
//   0x58    dKAst, dKAx       hi 9-0, signed 10 bits            (lo >> 6) & 0x3FF over 1,023
//
// The fraction is always added to the integer (so a negative integer with a fraction lies
// above it), and the divisors are 1,023 and 65,535, not powers of two.
struct RotationParameters {
    float xst = 0, yst = 0, zst = 0;
    float deltaXst = 0, deltaYst = 0;
    float px = 0, py = 0, pz = 0;
    float cx = 0, cy = 0, cz = 0;
    float mx = 0, my = 0;
    float kx = 0, ky = 0;
    float deltaX = 0, deltaY = 0;
    float a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    uint16_t kast = 0;
    float deltaKast = 0, deltaKax = 0;
    int32_t planeWidth = 1, planeHeight = 1;  // pages
    uint32_t mapAddresses[16] = {};           // planes A-P of the 4 x 4 map
    bool coefficientsOn = false;
    // The memory that holds the coefficient table: VRAM or colour RAM.
    const uint8_t* coefficientMemory = nullptr;
    uint32_t coefficientMask = 0;  // that memory's size - 1
    bool oneWordCoefficients = false;
    uint32_t coefficientOffset = 0;  // byte offset of the table in its memory
    uint8_t coefficientMode = 0;     // 0 kx and ky, 1 kx, 2 ky, 3 none usable
    bool isSetA = true;
    int32_t wrapWidth = 2048, wrapHeight = 2048;  // the map in dots
    int32_t planeShiftX = 9, planeShiftY = 9;
    int32_t maskX = 511, maskY = 511;
    uint8_t screenOverMode = 0;
    // The scaling of the dot being computed when coefficients are involved.
    float kxInUse = 0, kyInUse = 0;
};

// The map coordinate of one dot of the screen and the set that produced it; a coordinate
// without a set is a transparent dot.
struct RotationCoord {
    int32_t x = 0;
    int32_t y = 0;
    const RotationParameters* parameters = nullptr;
};

// Truncation toward zero into 32 bits, defined for every float: NaN gives 0 and values
// beyond the range give its nearest end.
int32_t TruncateToInt32(float value);

// Reads one set from the table at `tableStart` (set B at tableStart + 0x80), then locates its
// coefficient table from KTCTL, KTAOF and RAMCTL.
void ReadRotationParameters(const Vdp2& vdp2, RotationParameters& set, bool isSetA, uint32_t tableStart);

// Reads coefficient entry `index` of the set's table into kx and ky in use; returns 1 when
// the entry makes the dot transparent, 0 when it is usable.
using CoefficientReader = int (*)(RotationParameters& set, int32_t index);
int ReadCoefficient2Word(RotationParameters& set, int32_t index);
int ReadCoefficient1Word(RotationParameters& set, int32_t index);
int ReadNoCoefficient(RotationParameters& set, int32_t index);
// The reader for the set's entry size and coefficient mode.
CoefficientReader SelectCoefficientReader(const RotationParameters& set);

// The per-line and per-set terms of the coordinate arithmetic.
struct RotationLine {
    float xs = 0, ys = 0;  // the line's start, rotated
};
struct RotationStep {
    float dx = 0, dy = 0;  // the rotated step per dot
    float xp = 0, yp = 0;  // the rotated viewpoint plus the shift
};
RotationLine LineStart(const RotationParameters& set, int32_t line);
RotationStep SetStep(const RotationParameters& set);

// Dot x of a line through a set at scaling (kx, ky), the screen-over rule applied: mode 0
// repeats the map, 1 and 2 make every dot outside it transparent, 3 keeps 0-512 each way.
RotationCoord MapCoordinate(const RotationParameters& set, const RotationLine& line, const RotationStep& step,
                            float kx, float ky, int32_t x);

// The entry index of dot x on `line` in the set's coefficient table.
int32_t CoefficientIndex(const RotationParameters& set, int32_t line, int32_t x);
