#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "tests/frame_change.h"
#include "platform/graphics/device.h"
#include "platform/graphics/graphics_system.h"
#include "platform/graphics/headless_frame_sink.h"
#include "vdp1/vdp1.h"
#include "vdp1/vdp1_renderer.h"
#include "vdp2/vdp2.h"
#include "vdp2/vdp2_registers.h"

// One command table entry as a test writes it: the fields it names, the rest 0.
struct CommandEntry {
    uint16_t ctrl = 0, link = 0, pmod = 0, colr = 0, srca = 0, size = 0;
    int16_t xa = 0, ya = 0, xb = 0, yb = 0, xc = 0, yc = 0, xd = 0, yd = 0;
    uint16_t grda = 0;
};

inline constexpr uint16_t kEnd = 0x8000;
inline constexpr uint16_t kNormalSprite = 0, kScaledSprite = 1, kDistortedSprite = 2, kPolygon = 4,
                          kPolyline = 5, kLine = 6, kUserClip = 8, kSystemClip = 9, kLocal = 10;

inline void WriteCommand(Vdp1& vdp1, uint32_t address, const CommandEntry& e) {
    const uint16_t words[15] = {e.ctrl, e.link, e.pmod, e.colr, e.srca, e.size,
                                uint16_t(e.xa), uint16_t(e.ya), uint16_t(e.xb), uint16_t(e.yb),
                                uint16_t(e.xc), uint16_t(e.yc), uint16_t(e.xd), uint16_t(e.yd), e.grda};
    for (int i = 0; i < 15; ++i) vdp1.WriteVram(address + 2 * uint32_t(i), words[i], 1);
}
// Entries from VRAM 0 on, one every 0x20 bytes, then an end command.
inline void WriteCommandTable(Vdp1& vdp1, std::initializer_list<CommandEntry> entries) {
    uint32_t address = 0;
    for (const CommandEntry& e : entries) WriteCommand(vdp1, address, e), address += 0x20;
    WriteCommand(vdp1, address, {.ctrl = kEnd});
}
inline void WriteVramWords(Vdp1& vdp1, uint32_t address, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) vdp1.WriteVram(address, w, 1), address += 2;
}

// A VDP1 and a VDP2 with the VDP1's renderer attached on a headless software device, scale 1:1
// (a 320 x 224 frame buffer drawn into 320 x 224), every sprite priority register 1 so all
// lists are drawn.
class Vdp1Rig : public ::testing::Test {
protected:
    explicit Vdp1Rig(int width = 320, int height = 224) : width(width), height(height) {
        system = new gfx::GraphicsSystem({gfx::HeadlessAdapter()});
        gfx::PresentSettings settings;
        settings.backBufferWidth = uint32_t(width);
        settings.backBufferHeight = uint32_t(height);
        settings.backBufferFormat = gfx::kFormatX8R8G8B8;
        settings.deviceWindow = &sink;
        EXPECT_EQ(system->CreateDevice(0, gfx::kDeviceHardware, &sink, gfx::kCreateSoftwareVertexProcessing,
                                       settings, &device),
                  gfx::kOk);
        device->SetState(gfx::kStateCullMode, gfx::kCullNone);
        device->SetState(gfx::kStateAlphaBlendEnable, 1);
        device->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
        device->SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
        device->SetState(gfx::kStateSpecularEnable, 1);
        renderer.Attach(&vdp1, &vdp2, device);
        renderer.Resize(width, height, width, height);
        vdp1.drawEnded.Connect([](void* count) { ++*static_cast<int*>(count); }, &endInterrupts);
        SetPriorities(1, 1, 1, 1, 1, 1, 1, 1);
    }
    ~Vdp1Rig() override {
        renderer.ReleaseDeviceObjects();
        device->Release();
        system->Release();
    }

    void SetPriorities(int p0, int p1, int p2, int p3, int p4, int p5, int p6, int p7) {
        vdp2.SetRegister(Vdp2Register::PRISA, uint16_t(p0 | p1 << 8));
        vdp2.SetRegister(Vdp2Register::PRISB, uint16_t(p2 | p3 << 8));
        vdp2.SetRegister(Vdp2Register::PRISC, uint16_t(p4 | p5 << 8));
        vdp2.SetRegister(Vdp2Register::PRISD, uint16_t(p6 | p7 << 8));
    }

    void Write(uint32_t address, const CommandEntry& e) { WriteCommand(vdp1, address, e); }
    void WriteTable(std::initializer_list<CommandEntry> entries) { WriteCommandTable(vdp1, entries); }
    void WriteWords(uint32_t address, std::initializer_list<uint16_t> words) { WriteVramWords(vdp1, address, words); }
    void WriteBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) vdp1.WriteVram(address++, b, 0);
    }
    void Plot() { vdp1.WriteRegister(0x04, 1, 1); }
    // The frame change as the machine makes it: the frame's bounds renewed (a held plot runs),
    // then the VDP1's own; true when the lists were swapped.
    bool FrameChange() {
        RenewFrameBounds(vdp1);
        return vdp1.ChangeFrame();
    }
    // Plots, then a frame change in manual-change mode shows the lists.
    void PlotAndShow() {
        Plot();
        vdp1.WriteRegister(0x02, 3, 1);
        FrameChange();
    }

    const Vdp1Renderer::QuadList& Built(int list = 0) const { return renderer.builtLists[size_t(list)]; }
    size_t BuiltCount() const {
        size_t count = 0;
        for (const auto& list : renderer.builtLists) count += list.size();
        return count;
    }
    // The texels of a quad's texture, row by row.
    uint16_t Texel(const SpriteQuad& quad, int x, int y) {
        gfx::Texture* texture = renderer.cache[size_t(quad.textureSlot)].texture;
        return texture->Level().Row16(y)[x];
    }

    int width, height;
    gfx::HeadlessFrameSink sink;
    gfx::GraphicsSystem* system = nullptr;
    gfx::Device* device = nullptr;
    Vdp1 vdp1;
    Vdp2 vdp2;
    Vdp1Renderer& renderer = vdp1.Renderer();
    int endInterrupts = 0;
};
