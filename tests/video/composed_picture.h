#pragma once

#include <cstdint>
#include <string>

#include "tests/vdp2/headless_device.h"
#include "video/frame_composition.h"
#include "vdp2/vdp2.h"

// The screens of a VDP2 composed on the software device at 320 x 224, as the front end
// composes a presented frame, listening to that VDP2's writes.
class ComposedPicture {
public:
    explicit ComposedPicture(Vdp2& vdp2) : vdp2(vdp2) {
        // The front end's drawing states.
        device->SetState(gfx::kStateCullMode, gfx::kCullNone);
        device->SetState(gfx::kStateAlphaBlendEnable, 1);
        device->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
        device->SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
        device->SetState(gfx::kStateSpecularEnable, 1);
        composition.InitDeviceObjects(&vdp2, device);
        composition.frameWaitChanged = [this](int32_t period) { framePeriod = period; };
        vdp2.listener = &composition;
    }
    ~ComposedPicture() {
        vdp2.listener = nullptr;
        composition.ReleaseDeviceObjects();
    }
    ComposedPicture(const ComposedPicture&) = delete;
    ComposedPicture& operator=(const ComposedPicture&) = delete;

    // One presented frame, after the main loop's rotation screen preparation.
    void Present() {
        composition.PrepareRotation();
        composition.PrepareFrame();
        composition.DrawFrame(true);
        device->Present();
    }

    // The first presented frame takes the display size, the second refreshes the screens.
    void PresentTwice() {
        Present();
        Present();
    }

    uint32_t Pixel(int x, int y) const { return sink.Pixel(x, y); }

    Vdp2& vdp2;
    HeadlessDevice headless;
    gfx::HeadlessFrameSink& sink = headless.sink;
    gfx::Device* device = headless.device;
    ScreenComposition composition;
    int32_t framePeriod = 0;
};

// A texel channel of 5 bits widened to 8 as the device samples it.
constexpr uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }
// The pixel of a console RGB555 colour drawn unchanged.
constexpr uint32_t PixelOf555(uint32_t w) {
    return Widen5(w & 0x1F) << 16 | Widen5((w >> 5) & 0x1F) << 8 | Widen5((w >> 10) & 0x1F);
}
// The device's product of two channels: round(a x b / 255).
constexpr uint32_t Times(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }
