#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "display/frame_composition.h"
#include "display/vdp2_listener.h"
#include "platform/graphics/png_file.h"
#include "tests/vdp2/headless_device.h"
#include "vdp2/scene.h"
#include "vdp2/vdp2.h"

#include <gtest/gtest.h>

// A VDP2 and the screens composed on the software device at the VDP2's own size, as the
// front end composes them: scenes are replayed through the VDP2's bus handlers with the
// screens listening, then frames are prepared, drawn and presented into a frame sink.
class SceneRig {
public:
    SceneRig() : listener(composition, &framePeriod) {
        // The front end's drawing states.
        device->SetState(gfx::kStateCullMode, gfx::kCullNone);
        device->SetState(gfx::kStateAlphaBlendEnable, 1);
        device->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
        device->SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
        device->SetState(gfx::kStateSpecularEnable, 1);
        composition.InitDeviceObjects(&vdp2, device);
        vdp2.listener = &listener;
    }
    ~SceneRig() {
        vdp2.listener = nullptr;
        composition.ReleaseDeviceObjects();
    }

    static std::string ScenePath(const std::string& name) {
        return std::string(VESTREL_SOURCE_DIR) + "/tests/display/scenes/" + name + ".vdp2";
    }

    // Replays the scene file and ends the frame, which builds the window tables.
    void Replay(const std::string& name) {
        const SceneParseResult scene = LoadVdp2Scene(ScenePath(name));
        ASSERT_TRUE(scene.ok()) << scene.error;
        ReplayVdp2Scene(scene.scene, vdp2);
        vdp2.UpdateLineWindows();
    }

    // One presented frame.
    void Present() {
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

    // The presented frame equals the golden PNG. A missing golden is written beside the
    // build as a candidate, to be looked at and copied into the repo.
    void ExpectGolden(const std::string& name) const {
        const std::string golden = std::string(VESTREL_SOURCE_DIR) + "/tests/golden/vdp2/" + name + ".png";
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        std::string error;
        if (!gfx::ReadPngFile(golden, &pixels, &width, &height, &error)) {
            const std::string candidates = std::string(VESTREL_BINARY_DIR) + "/golden-candidates";
            std::filesystem::create_directories(candidates);
            sink.WritePng(candidates + "/" + name + ".png", &error);
            ADD_FAILURE() << "no golden " << golden << "; the frame is in " << candidates;
            return;
        }
        ASSERT_EQ(width, sink.Width());
        ASSERT_EQ(height, sink.Height());
        int differences = 0;
        for (size_t i = 0; i < pixels.size(); ++i) differences += pixels[i] != sink.Pixels()[i];
        EXPECT_EQ(differences, 0) << name << " differs from its golden in " << differences << " pixels";
    }

    HeadlessDevice headless;
    gfx::HeadlessFrameSink& sink = headless.sink;
    gfx::Device* device = headless.device;
    Vdp2 vdp2;
    ScreenComposition composition;
    int32_t framePeriod = 0;
    ScreenListener listener;
};

// A texel channel of 5 bits widened to 8 as the device samples it.
constexpr uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }
// The pixel of a console RGB555 colour drawn unchanged.
constexpr uint32_t PixelOf555(uint32_t w) {
    return Widen5(w & 0x1F) << 16 | Widen5((w >> 5) & 0x1F) << 8 | Widen5((w >> 10) & 0x1F);
}
// The device's product of two channels: round(a x b / 255).
constexpr uint32_t Times(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }
