// sprite-fill: what one drawn pixel of a VDP1 quad costs the software graphics device, by the
// kind of quad, beside a replace-mode flat polygon measured in the same run. Each kind is a
// plot of 16 polygons or sprites over the whole 320 x 224 screen, walked by the VDP1's
// command walker and drawn from its displayed lists as the front end draws them. The ratios
// are what the plot's fill bound weights each kind of pixel by (Vdp1Renderer::FillWeight),
// printed beside them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/graphics/device.h"
#include "platform/graphics/graphics_system.h"
#include "platform/graphics/headless_frame_sink.h"
#include "vdp1/vdp1.h"
#include "vdp1/vdp1_renderer.h"
#include "vdp2/vdp2.h"
#include "vdp2/vdp2_registers.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 224;
constexpr int kQuads = 16;
constexpr int kRuns = 5;
constexpr double kSeconds = 0.3;

constexpr uint16_t kRgb = 5 << 3;            // CMDPMOD colour mode 5: RGB
constexpr uint16_t kHalfTransparent = 3;     // CMDPMOD colour calculation 3
constexpr uint16_t kGouraud = 4;             // CMDPMOD bit 2
constexpr uint16_t kTexture = 0x1000 / 8;    // CMDSRCA of the sprites' pattern
constexpr uint16_t kGouraudTable = 0x7000 / 8;

struct Kind {
    const char* name;
    uint16_t ctrl, pmod;
    bool isDistorted;
    double weight;  // the fill bound's weight of its pixels
};

void WriteWord(Vdp1& vdp1, uint32_t address, uint16_t value) { vdp1.WriteVram(address, value, 1); }

// kQuads commands of the kind over the whole screen (a distorted one leans its corners in),
// then an end.
void WriteTable(Vdp1& vdp1, const Kind& kind) {
    for (int n = 0; n < kQuads; ++n) {
        const uint32_t base = uint32_t(n) * 0x20;
        const int lean = kind.isDistorted ? 24 : 0;
        const int16_t words[15] = {int16_t(kind.ctrl), 0, int16_t(kind.pmod), int16_t(0x8000 | 0x4210),
                                   int16_t(kTexture), int16_t((kWidth / 8) << 8 | kHeight),
                                   int16_t(lean), 0, int16_t(kWidth - 1), int16_t(lean),
                                   int16_t(kWidth - 1 - lean), int16_t(kHeight - 1), 0, int16_t(kHeight - 1 - lean),
                                   int16_t(kGouraudTable)};
        for (int i = 0; i < 15; ++i) WriteWord(vdp1, base + 2 * uint32_t(i), uint16_t(words[i]));
    }
    WriteWord(vdp1, uint32_t(kQuads) * 0x20, 0x8000);
}

}  // namespace

int main() {
    gfx::HeadlessFrameSink sink;
    gfx::GraphicsSystem* system = new gfx::GraphicsSystem({gfx::HeadlessAdapter()});
    gfx::PresentSettings settings;
    settings.backBufferWidth = kWidth;
    settings.backBufferHeight = kHeight;
    settings.backBufferFormat = gfx::kFormatX8R8G8B8;
    settings.deviceWindow = &sink;
    gfx::Device* device = nullptr;
    if (system->CreateDevice(0, gfx::kDeviceHardware, &sink, gfx::kCreateSoftwareVertexProcessing, settings, &device) !=
        gfx::kOk) {
        std::fprintf(stderr, "sprite-fill: no graphics device\n");
        return 1;
    }
    device->SetState(gfx::kStateCullMode, gfx::kCullNone);
    device->SetState(gfx::kStateAlphaBlendEnable, 1);
    device->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
    device->SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
    device->SetState(gfx::kStateSpecularEnable, 1);

    Vdp1 vdp1;
    Vdp2 vdp2;
    vdp2.Reset();
    for (uint32_t reg : {Vdp2Register::PRISA, Vdp2Register::PRISB, Vdp2Register::PRISC, Vdp2Register::PRISD})
        vdp2.SetRegister(reg, 0x0101);
    Vdp1Renderer& renderer = vdp1.Renderer();
    renderer.Attach(&vdp1, &vdp2, device);
    renderer.Resize(kWidth, kHeight, kWidth, kHeight);
    // The sprites' RGB pattern: a ramp of opaque colours; the Gouraud table darkens and
    // lightens the corners.
    for (uint32_t i = 0; i < uint32_t(kWidth * kHeight); ++i) WriteWord(vdp1, 0x1000 + 2 * i, uint16_t(0x8000 | (i & 0x7FFF)));
    const uint16_t gouraud[4] = {0x0000, 0x7FFF, 0x4210, 0x1CE7};
    for (uint32_t i = 0; i < 4; ++i) WriteWord(vdp1, 0x7000 + 2 * i, gouraud[i]);

    const Kind kinds[] = {
        {"flat polygon, replace", 4, kRgb, false, Vdp1Renderer::FillWeight(false, false, false)},
        {"half-transparent polygon", 4, kRgb | kHalfTransparent, false, Vdp1Renderer::FillWeight(false, true, false)},
        {"Gouraud polygon", 4, kRgb | kGouraud, false, Vdp1Renderer::FillWeight(false, false, true)},
        {"textured sprite", 0, kRgb, false, Vdp1Renderer::FillWeight(true, false, false)},
        {"textured distorted sprite", 2, kRgb, true, Vdp1Renderer::FillWeight(true, false, false)},
        {"textured, Gouraud, half-transparent distorted", 2, kRgb | kGouraud | kHalfTransparent, true,
         Vdp1Renderer::FillWeight(true, true, true)},
    };
    double flatNanoseconds = 0;
    std::printf("%-48s %8s %12s %8s %8s\n", "kind (16 full screens asked a plot)", "drawn", "ns/pixel", "ratio",
                "weight");
    for (const Kind& kind : kinds) {
        WriteTable(vdp1, kind);
        vdp1.WriteRegister(0x02, 3, 1);  // FBCR: manual change
        vdp1.WriteRegister(0x04, 1, 1);  // PTMR: plot now
        renderer.OnFrameBufferControl();
        renderer.ExecSwap();
        // The quads the plot's fill bound kept, each a full screen's pixels.
        size_t quads = 0;
        for (const Vdp1Renderer::QuadList& list : renderer.displayedLists) quads += list.size();
        const double pixels = double(quads) * kWidth * kHeight;
        double best = 1e30;
        for (int run = 0; run < kRuns; ++run) {
            int draws = 0;
            const auto start = std::chrono::steady_clock::now();
            double seconds = 0;
            while (seconds < kSeconds / kRuns) {
                device->BeginScene();
                device->Clear(0);
                for (int list = 0; list < 8; ++list) renderer.DrawQuadList(device, list, 0);
                device->EndScene();
                ++draws;
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            best = std::min(best, seconds * 1e9 / (draws * pixels));
        }
        if (flatNanoseconds == 0) flatNanoseconds = best;
        std::printf("%-48s %8zu %12.3f %8.2f %8.2f\n", kind.name, quads, best, best / flatNanoseconds, kind.weight);
    }
    renderer.ReleaseDeviceObjects();
    device->Release();
    system->Release();
    return 0;
}
