// rotation-screen: what a redraw of the rotation screen RBG0 costs beside a redraw of the
// normal screen NBG0 showing the same 320 x 224 map, measured in the same run. RBG0 samples
// VRAM through its kept coordinates on every redraw, where NBG0 copies from its decoded plane
// cache; the coordinate computation that follows a change of the parameter table is timed
// too, and a 45-degree rotation with zoom is redrawn beside the identity.
//
// The map: one plane of 64 x 64 one-word names of 16-colour 8 x 8 characters, flips and
// palettes varying across it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "tests/vdp2/headless_device.h"
#include "tests/vdp2/rotation_table.h"
#include "vdp2/nbg_screens.h"
#include "vdp2/rbg0_screen.h"
#include "vdp2/vdp2.h"

using namespace Vdp2Register;

namespace {

constexpr double kSeconds = 0.3;

void WriteMap(Vdp2& vdp2) {
    for (uint32_t character = 1; character <= 4; ++character)
        for (uint32_t i = 0; i < 32; ++i) vdp2.WriteVram(character * 32 + i, (character * 0x23 + i * 0x11) & 0xFF, 0);
    for (uint32_t n = 0; n < 4096; ++n) {
        const uint32_t column = n % 64, row = n / 64;
        const uint32_t name = (column / 8 + row / 8) % 8 << 12 | ((row / 4) & 1) << 11 | ((column / 4) & 1) << 10 |
                              (1 + (column + row) % 4);
        vdp2.WriteVram(0x10000 + 2 * n, name, 1);
    }
    for (uint32_t n = 1; n < 128; ++n) vdp2.WriteCram(2 * n, (n * 0x1357) & 0x7FFF, 1);
}

// Milliseconds per call of `work`, the best of three runs of about kSeconds / 3 each.
template <typename Work>
double MillisecondsPer(Work&& work) {
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    for (int run = 0; run < 3; ++run) {
        int calls = 0;
        const Clock::time_point start = Clock::now();
        double elapsed = 0;
        while (elapsed < kSeconds / 3) {
            work();
            ++calls;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        }
        best = std::min(best, 1000.0 * elapsed / calls);
    }
    return best;
}

template <typename Screen>
struct Rig {
    Rig() {
        screen.InitDeviceObjects(&vdp2, headless.device);
        screen.SetSize(320, 224, 320, 224);
        WriteMap(vdp2);
    }
    ~Rig() { screen.ReleaseDeviceObjects(); }

    HeadlessDevice headless;
    Vdp2 vdp2;
    Screen screen;
};

}  // namespace

int main() {
    Rig<Nbg0Screen> normal;
    for (auto [offset, value] : {std::pair{PRINA, 1}, {BGON, 1}, {PNCN0, 0x8000}, {MPABN0, 0x0808}, {MPCDN0, 0x0808},
                                 {ZMXIN0, 1}, {ZMYIN0, 1}})
        normal.vdp2.WriteRegister(offset, uint16_t(value), 1);
    normal.screen.Update();
    const double nbg0 = MillisecondsPer([&] {
        normal.screen.dirty = 1;
        normal.screen.Render();
    });

    Rig<Rbg0Screen> rotation;
    for (auto [offset, value] : {std::pair{PRIR, 1}, {BGON, 0x10}, {PNCR, 0x8000}, {RPTAU, 2}})
        rotation.vdp2.WriteRegister(offset, uint16_t(value), 1);
    for (uint32_t r = MPABRA; r <= MPOPRB; r += 2) rotation.vdp2.WriteRegister(r, 0x0808, 1);
    WriteRotationTable(rotation.vdp2, 0x40000, {});
    rotation.screen.Update();
    rotation.screen.PrepareFrame();
    auto redraw = [&] {
        rotation.screen.dirty = 1;
        rotation.screen.Render();
    };
    const double identity = MillisecondsPer(redraw);
    const double coordinates = MillisecondsPer([&] { rotation.screen.ComputeCoordsA(); });

    RotationTableValues turned;
    const float radians = 45.0f * 3.14159265f / 180.0f;
    turned.a = turned.e = std::cos(radians);
    turned.b = -std::sin(radians);
    turned.d = std::sin(radians);
    turned.px = turned.cx = 160;
    turned.py = turned.cy = 112;
    turned.kx = turned.ky = 0.5f;
    WriteRotationTable(rotation.vdp2, 0x40000, turned);
    rotation.screen.Update();
    rotation.screen.PrepareFrame();
    const double rotated = MillisecondsPer(redraw);

    std::printf("NBG0 redraw from its plane cache (baseline): %.3f ms\n", nbg0);
    std::printf("RBG0 redraw, identity parameters:            %.3f ms  ratio %.2f\n", identity, identity / nbg0);
    std::printf("RBG0 redraw, 45 degrees with zoom:           %.3f ms  ratio %.2f\n", rotated, rotated / nbg0);
    std::printf("RBG0 coordinate computation:                 %.3f ms  ratio %.2f\n", coordinates, coordinates / nbg0);
    return 0;
}
