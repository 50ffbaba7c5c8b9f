#pragma once

#include <cmath>
#include <cstdint>

#include "vdp2/vdp2.h"

// A rotation parameter set in the console's table form, for tests to place in VRAM. Values
// are given as numbers and encoded the way the table holds them: an integer part (the floor)
// plus a fraction of 1,023 or 65,535 steps, so a value reads back as its nearest step.
struct RotationTableValues {
    float xst = 0, yst = 0, zst = 0;
    float deltaXst = 0, deltaYst = 1;
    float deltaX = 1, deltaY = 0;
    float a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
    int32_t px = 0, py = 0, pz = 0;
    int32_t cx = 0, cy = 0, cz = 0;
    float mx = 0, my = 0;
    float kx = 1, ky = 1;
    uint16_t kast = 0;
    float deltaKast = 0, deltaKax = 0;
};

// Writes one set at `at` (set A at the table start, set B 0x80 bytes further) through the
// VDP2's VRAM handler.
inline void WriteRotationTable(Vdp2& vdp2, uint32_t at, const RotationTableValues& t) {
    auto word = [&](uint32_t offset, uint32_t value) { vdp2.WriteVram(at + offset, value & 0xFFFF, 1); };
    auto fixed10 = [&](uint32_t offset, float value, int bits) {
        float integer = std::floor(value);
        int32_t steps = int32_t(std::lround((value - integer) * 1023.0f));
        if (steps > 1023) steps = 1023;
        word(offset, uint32_t(int32_t(integer)) & ((1u << bits) - 1));
        word(offset + 2, uint32_t(steps) << 6);
    };
    auto fixed16 = [&](uint32_t offset, float value) {
        const float integer = std::floor(value);
        word(offset, uint32_t(int32_t(integer)) & 0xFF);
        word(offset + 2, uint32_t(std::lround((value - integer) * 65535.0f)));
    };
    fixed10(0x00, t.xst, 13);
    fixed10(0x04, t.yst, 13);
    fixed10(0x08, t.zst, 13);
    fixed10(0x0C, t.deltaXst, 3);
    fixed10(0x10, t.deltaYst, 3);
    fixed10(0x14, t.deltaX, 3);
    fixed10(0x18, t.deltaY, 3);
    const float matrix[6] = {t.a, t.b, t.c, t.d, t.e, t.f};
    for (uint32_t i = 0; i < 6; ++i) fixed10(0x1C + 4 * i, matrix[i], 4);
    const int32_t points[6] = {t.px, t.py, t.pz, t.cx, t.cy, t.cz};
    for (uint32_t i = 0; i < 3; ++i) word(0x34 + 2 * i, uint32_t(points[i]) & 0x3FFF);
    for (uint32_t i = 0; i < 3; ++i) word(0x3C + 2 * i, uint32_t(points[3 + i]) & 0x3FFF);
    fixed10(0x44, t.mx, 14);
    fixed10(0x48, t.my, 14);
    fixed16(0x4C, t.kx);
    fixed16(0x50, t.ky);
    word(0x54, t.kast);
    fixed10(0x58, t.deltaKast, 10);
    fixed10(0x5C, t.deltaKax, 10);
}
