/*
 * Sets up one screen on a headless device together with its own VDP2, so that a test can write
 * registers and memory and then read back what the screen made of them. The rig is that VDP2's
 * listener: a VRAM or colour RAM write made by the test comes back through the callbacks and is
 * handed to the screen. Register writes only set state, so the test calls the screen's own update
 * before it looks at texels or vertices.
 */
#pragma once

#include <cstdint>

#include "tests/vdp2/headless_device.h"
#include "vdp2/vdp2.h"
#include "vdp2/vdp2_listener.h"

// One screen with its device objects, 320 x 224 unless told otherwise, on a VDP2 whose writes
// it is told of (VRAM writes while it is on, as the front end tells them).
template <typename Screen>
class ScreenRig : public Vdp2Listener {
public:
    explicit ScreenRig(int32_t width = 320, int32_t height = 224) {
        screen.InitDeviceObjects(&vdp2, device);
        vdp2.width = width;
        vdp2.height = height;
        vdp2.hiRes = width >= 640;
        screen.SetSize(width, height, width, height);
        vdp2.listener = this;
    }
    ~ScreenRig() override {
        // Unhooked before the release, so no write can reach a screen without its device objects.
        vdp2.listener = nullptr;
        screen.ReleaseDeviceObjects();
    }

    void SetFrameWait(int32_t) override {}
    void SetCharPatternCheck(int32_t) override {}
    void WindowsChanged() override {}
    void VramWritten(uint32_t offset, uint32_t value, int size) override {
        if (screen.on) screen.OnVramWrite(offset, value, size);
    }
    void CramWritten(uint32_t offset, uint32_t value, int size) override { screen.OnCramWrite(offset, value, size); }

    void Write(uint32_t offset, uint16_t value) { vdp2.WriteRegister(offset, value, 1); }

    uint16_t Texel(int x, int y) {
        gfx::LockedRect locked;
        screen.Texture()->Lock(&locked);
        // The pitch is in bytes and a texel takes two: at a pitch of 1024, texel (3, 2) is entry 2
        // x 1024 / 2 + 3 = 1027.
        const uint16_t texel = static_cast<uint16_t*>(locked.bits)[y * locked.pitch / 2 + x];
        screen.Texture()->Unlock();
        return texel;
    }
    gfx::Vertex Vertex(int index) const {
        return reinterpret_cast<const gfx::Vertex*>(screen.Vertices()->Data())[index];
    }

    HeadlessDevice headless;
    // Read from headless, which therefore has to be declared first.
    gfx::Device* device = headless.device;
    Vdp2 vdp2;
    Screen screen;
};
