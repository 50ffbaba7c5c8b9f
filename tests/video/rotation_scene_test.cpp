// Rotation screen scenes composed as the front end composes a presented frame. The same map
// of 16-colour cells (flips and palettes varying across it) is shown through different
// parameter tables; each picture equals its golden, and a few pixels are checked against the
// coordinate arithmetic and the map's own layout, computed here independently.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tests/video/scene_rig.h"
#include "tests/vdp2/rotation_table.h"
#include "vdp2/vdp2_registers.h"

namespace {

using namespace Vdp2Register;

constexpr uint32_t kBack = 0x285050;       // the back screen's 0x2945
constexpr uint32_t kNames = 0x10000;       // map value 8: 0x2000 bytes of 1-word 8 x 8 names
constexpr uint32_t kTable = 0x40000;       // RPTAU 2
constexpr uint32_t kCoefficients = 0x20000;  // KAst 0x8000 of 2-word entries

// ---- the map: 64 x 64 one-word names of 16-colour 8 x 8 characters in every plane

uint32_t NameAt(uint32_t column, uint32_t row) {
    const uint32_t character = 1 + (column + row) % 4;
    const uint32_t hflip = (column / 4) & 1, vflip = (row / 4) & 1;
    const uint32_t palette = (column / 8 + row / 8) % 8;
    return palette << 12 | vflip << 11 | hflip << 10 | character;
}

// Dot (x, y) of character 1-4: code 0 is transparent.
uint32_t CharacterCode(uint32_t character, uint32_t x, uint32_t y) {
    switch (character) {
    case 1: return 1 + x;
    case 2: return 1 + y;
    case 3: return 1 + (x + y) % 8;
    default: return x == y ? 0 : 9 + (x > y);
    }
}

uint16_t Color555(uint32_t palette, uint32_t code) {
    return uint16_t(((code * 2 + 1) & 0x1F) | (palette * 4) << 5 | ((palette * 3 + code) & 0x1F) << 10);
}

// The pixel map dot (mx, my) shows, the back screen where the dot is transparent.
uint32_t MapPixel(int32_t mx, int32_t my) {
    const uint32_t px = uint32_t(mx) & 511, py = uint32_t(my) & 511;
    const uint32_t name = NameAt(px / 8, py / 8);
    uint32_t dx = px % 8, dy = py % 8;
    if (name & 0x400) dx = 7 - dx;
    if (name & 0x800) dy = 7 - dy;
    const uint32_t code = CharacterCode(name & 0x3FF, dx, dy);
    return code == 0 ? kBack : PixelOf555(Color555(name >> 12, code));
}

Vdp2SceneBuilder MapScene() {
    Vdp2SceneBuilder scene;
    scene.Register(TVMD, 0x8000).Register(BKTAU, 3).Register(BKTAL, 0xFFFF).VramWords(0x7FFFE, {0x2945});
    for (uint32_t character = 1; character <= 4; ++character)
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; x += 2)
                scene.VramBytes(character * 32 + y * 4 + x / 2,
                                {uint8_t(CharacterCode(character, x, y) << 4 | CharacterCode(character, x + 1, y))});
    for (uint32_t row = 0; row < 64; ++row)
        for (uint32_t column = 0; column < 64; ++column)
            scene.VramWords(kNames + 2 * (row * 64 + column), {uint16_t(NameAt(column, row))});
    for (uint32_t palette = 0; palette < 8; ++palette)
        for (uint32_t code = 1; code < 16; ++code) scene.CramWords(2 * (palette * 16 + code), {Color555(palette, code)});
    return scene;
}

// RBG0 at priority 1 with the map in every plane of both sets and set A's table at kTable.
void ShowRotation(SceneRig& rig, const RotationTableValues& a, const RotationTableValues& b = {}) {
    Vdp2SceneBuilder scene = MapScene();
    scene.Register(PRIR, 1).Register(BGON, 0x10).Register(CHCTLB, 0).Register(PNCR, 0x8000).Register(RPTAU, 2);
    for (uint32_t r = MPABRA; r <= MPOPRB; r += 2) scene.Register(r, 0x0808);
    scene.ReplayInto(rig.vdp2);
    WriteRotationTable(rig.vdp2, kTable, a);
    WriteRotationTable(rig.vdp2, kTable + 0x80, b);
}

// The first presented frame takes the size, the second refreshes and computes the
// coordinates, the third draws the texture the main loop rendered in between.
void PresentRotation(SceneRig& rig) {
    rig.vdp2.UpdateLineWindows();
    for (int frame = 0; frame < 3; ++frame) rig.Present();
}

// ---- the coordinate arithmetic, as the table's steps give the values back

float TableValue(float v) {
    const float integer = std::floor(v);
    return integer + float(std::lround((v - integer) * 1023.0f)) * (1.0f / 1023.0f);
}

float ScaleValue(float v) {
    const float integer = std::floor(v);
    return integer + float(std::lround((v - integer) * 65535.0f)) * (1.0f / 65535.0f);
}

struct MapDot {
    int32_t x, y;
};

MapDot MapCoordinateOf(const RotationTableValues& t, int x, int y, float kx, float ky) {
    const float a = TableValue(t.a), b = TableValue(t.b), d = TableValue(t.d), e = TableValue(t.e);
    const float dxst = TableValue(t.deltaXst), dyst = TableValue(t.deltaYst);
    const float px = float(t.px), py = float(t.py), cx = float(t.cx), cy = float(t.cy);
    const float sx = TableValue(t.xst) + dxst * float(y) - px, sy = TableValue(t.yst) + dyst * float(y) - py;
    const float xs = a * sx + b * sy, ys = d * sx + e * sy;  // C, F and the z terms are 0 here
    const float stepX = a * TableValue(t.deltaX) + b * TableValue(t.deltaY);
    const float stepY = d * TableValue(t.deltaX) + e * TableValue(t.deltaY);
    const float xp = a * (px - cx) + b * (py - cy) + cx + TableValue(t.mx);
    const float yp = d * (px - cx) + e * (py - cy) + cy + TableValue(t.my);
    return {int32_t(kx * (xs + stepX * float(x)) + xp), int32_t(ky * (ys + stepY * float(x)) + yp)};
}

MapDot MapCoordinateOf(const RotationTableValues& t, int x, int y) {
    return MapCoordinateOf(t, x, y, ScaleValue(t.kx), ScaleValue(t.ky));
}

// A rotation by `degrees` about the screen's centre, magnified by 1 / `k`.
RotationTableValues Rotated(float degrees, float k) {
    const float radians = degrees * 3.14159265f / 180.0f;
    RotationTableValues t;
    t.a = t.e = std::cos(radians);
    t.b = -std::sin(radians);
    t.d = std::sin(radians);
    t.px = t.cx = 160;
    t.py = t.cy = 112;
    t.kx = t.ky = k;
    return t;
}

int CountDifferences(const SceneRig& a, const SceneRig& b) {
    int differences = 0;
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 320; ++x) differences += a.Pixel(x, y) != b.Pixel(x, y);
    return differences;
}

TEST(RotationScene, IdentityParametersShowTheMapAsNbg0Does) {
    SceneRig nbg0;
    MapScene()
        .Register(PRINA, 1)
        .Register(BGON, 0x01)
        .Register(CHCTLA, 0)
        .Register(PNCN0, 0x8000)
        .Register(MPABN0, 0x0808)
        .Register(MPCDN0, 0x0808)
        .Register(ZMXIN0, 1)
        .Register(ZMYIN0, 1)
        .ReplayInto(nbg0.vdp2);
    PresentRotation(nbg0);
    SceneRig rbg0;
    ShowRotation(rbg0, {});
    PresentRotation(rbg0);
    EXPECT_EQ(CountDifferences(nbg0, rbg0), 0);
    for (auto [x, y] : {MapDot{0, 0}, {9, 0}, {37, 41}, {319, 223}, {200, 100}})
        EXPECT_EQ(rbg0.Pixel(x, y), MapPixel(x, y)) << x << ", " << y;
    EXPECT_EQ(rbg0.Pixel(3 * 8 + 2, 2), kBack) << "character 4's diagonal is transparent";
}

TEST(RotationScene, FortyFiveDegreesMagnified) {
    const RotationTableValues t = Rotated(45.0f, 0.5f);
    SceneRig rig;
    ShowRotation(rig, t);
    PresentRotation(rig);
    rig.ExpectGolden("rotate45");
    for (auto [x, y] : {MapDot{160, 112}, {0, 0}, {319, 0}, {100, 200}, {250, 60}, {161, 113}}) {
        const MapDot m = MapCoordinateOf(t, x, y);
        EXPECT_EQ(rig.Pixel(x, y), MapPixel(m.x & 2047, m.y & 2047)) << x << ", " << y;
    }
    EXPECT_EQ(MapCoordinateOf(t, 160, 112).x, 160) << "the centre stays";
}

// A floor: no picture above line 48, below it each line's 2-word coefficient scales both
// axes, so the map shrinks toward the bottom.
TEST(RotationScene, CoefficientTableInVram) {
    SceneRig rig;
    RotationTableValues t;
    t.px = t.cx = 160;
    t.deltaKast = 1;
    t.kast = 0x8000;
    ShowRotation(rig, t);
    rig.vdp2.WriteRegister(KTCTL, 0x0001, 1);  // set A: 2-word entries, kx and ky
    auto scaleOf = [](int y) { return 16.0f / float(y - 32); };
    for (uint32_t y = 0; y < 224; ++y) {
        uint32_t entry = 0x80000000u;
        if (y >= 48) {
            const float k = scaleOf(int(y));
            const float integer = std::floor(k);
            entry = (uint32_t(int32_t(integer)) & 0xFF) << 16 | uint32_t(std::lround((k - integer) * 65535.0f));
        }
        rig.vdp2.WriteVram(kCoefficients + 4 * y, entry, 2);
    }
    PresentRotation(rig);
    rig.ExpectGolden("coefficients-vram");
    EXPECT_EQ(rig.Pixel(100, 10), kBack) << "bit 31: the line is transparent";
    EXPECT_EQ(rig.Pixel(100, 47), kBack);
    for (auto [x, y] : {MapDot{0, 48}, {160, 60}, {10, 100}, {300, 150}, {77, 223}}) {
        const float k = ScaleValue(scaleOf(y));
        const MapDot m = MapCoordinateOf(t, x, y, k, k);
        EXPECT_EQ(rig.Pixel(x, y), MapPixel(m.x & 2047, m.y & 2047)) << x << ", " << y;
    }
}

// Waves across: a 1-word coefficient per column in colour RAM scales x only (mode 1), and
// columns 150-169 are transparent.
TEST(RotationScene, CoefficientTableInColourRam) {
    SceneRig rig;
    rig.vdp2.WriteRegister(RAMCTL, 0x9000, 1);  // coefficients in colour RAM, 2,048 colours
    RotationTableValues t;
    t.deltaKax = 1;
    t.kast = 0x400;  // colour RAM byte 0x800
    ShowRotation(rig, t);
    rig.vdp2.WriteRegister(KTCTL, 0x0007, 1);  // set A: 1-word entries, kx only
    auto scaleOf = [](int x) { return 1.0f + 0.5f * std::sin(float(x) / 20.0f); };
    for (uint32_t x = 0; x < 320; ++x) {
        uint32_t entry = 0x8000;
        if (x < 150 || x >= 170) {
            const float k = scaleOf(int(x));
            const float integer = std::floor(k);
            entry = (uint32_t(int32_t(integer)) & 0x1F) << 10 | uint32_t(std::lround((k - integer) * 1023.0f));
        }
        rig.vdp2.WriteCram(0x800 + 2 * x, entry, 1);
    }
    PresentRotation(rig);
    rig.ExpectGolden("coefficients-cram");
    EXPECT_EQ(rig.Pixel(150, 30), kBack);
    EXPECT_EQ(rig.Pixel(169, 200), kBack);
    for (auto [x, y] : {MapDot{0, 0}, {31, 100}, {149, 7}, {170, 50}, {250, 223}, {319, 111}}) {
        const float k = TableValue(scaleOf(x));
        const MapDot m = MapCoordinateOf(t, x, y, k, 1.0f);
        EXPECT_EQ(rig.Pixel(x, y), MapPixel(m.x & 2047, m.y & 2047)) << x << ", " << y;
    }
}

// Zoomed out 8 x 12 about map dot (1024, 1024): screen-over 0 repeats the map, 1 and 2 show
// only the map's 2,048 x 2,048 dots, 3 only 0-512 each way.
class ScreenOverScene : public ::testing::TestWithParam<int> {};

TEST_P(ScreenOverScene, MapEdges) {
    const int mode = GetParam();
    RotationTableValues t;
    t.px = t.cx = 160;
    t.py = t.cy = 112;
    t.mx = 1024 - 160;
    t.my = 1024 - 112;
    t.kx = 8;
    t.ky = 12;
    SceneRig rig;
    ShowRotation(rig, t);
    rig.vdp2.WriteRegister(PLSZ, uint16_t(mode << 10), 1);
    PresentRotation(rig);
    rig.ExpectGolden("screen-over" + std::to_string(mode));
    for (auto [x, y] : {MapDot{31, 100}, {32, 100}, {287, 100}, {288, 100}, {40, 26}, {40, 27}, {96, 69}, {97, 60},
                        {160, 112}, {5, 5}}) {
        const MapDot m = MapCoordinateOf(t, x, y);
        bool isShown = true;
        if (mode == 1 || mode == 2) isShown = m.x >= 0 && m.x < 2048 && m.y >= 0 && m.y < 2048;
        if (mode == 3) isShown = m.x >= 0 && m.x <= 512 && m.y >= 0 && m.y <= 512;
        EXPECT_EQ(rig.Pixel(x, y), isShown ? MapPixel(m.x & 2047, m.y & 2047) : kBack)
            << "mode " << mode << " at " << x << ", " << y << " (map " << m.x << ", " << m.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(EachMode, ScreenOverScene, ::testing::Values(0, 1, 2, 3));

// RPMD 3: set A (the map as it is) inside window 0's rectangle, set B (rotated) outside.
TEST(RotationScene, ParametersByWindow) {
    const RotationTableValues b = Rotated(30.0f, 0.75f);
    SceneRig rig;
    ShowRotation(rig, {}, b);
    for (auto [offset, value] : {std::pair{RPMD, 3}, {WPSX0, 160}, {WPEX0, 480}, {WPSY0, 50}, {WPEY0, 170}})
        rig.vdp2.WriteRegister(offset, uint16_t(value), 1);
    PresentRotation(rig);
    rig.ExpectGolden("parameter-window");
    for (auto [x, y] : {MapDot{80, 51}, {239, 169}, {100, 100}}) EXPECT_EQ(rig.Pixel(x, y), MapPixel(x, y)) << x << ", " << y;
    for (auto [x, y] : {MapDot{79, 100}, {240, 100}, {100, 50}, {100, 170}, {0, 0}}) {
        const MapDot m = MapCoordinateOf(b, x, y);
        EXPECT_EQ(rig.Pixel(x, y), MapPixel(m.x & 2047, m.y & 2047)) << x << ", " << y;
    }
}

}  // namespace
