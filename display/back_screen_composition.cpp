// The frame composition while no background screen is drawn: a presented frame follows the
// VDP2 display size, is cleared to the back-screen colour and carries the frame-rate line.
#include "display/display_app.h"
#include "display/frame_hooks.h"
#include "vdp2/vdp2.h"
#include "vdp2/vdp2_registers.h"

#include <cstdio>

namespace {

constexpr uint16_t kTvmdDisplay = 1u << 15;
constexpr uint16_t kTvmdBackScreenBlack = 1u << 8;

// The back-screen colour: the RGB555 word at the back-screen table address, widened to
// 0x00RRGGBB. The table address can reach past the 512 KB of VRAM; it wraps.
uint32_t BackScreenColor(const Vdp2& vdp2) {
    // The low 3 bits of BKTAU sit above the 16 bits of BKTAL, and the result counts words, hence
    // the doubling: BKTAU 1 and BKTAL 0x10 give byte address 0x20020.
    const uint32_t address =
        ((uint32_t(vdp2.Register(Vdp2Register::BKTAU) & 7) << 16 | vdp2.Register(Vdp2Register::BKTAL)) * 2) &
        Vdp2::kVramMask;
    const uint8_t* vram = vdp2.Vram();
    // The word is stored high byte first; the second address is masked too, so it cannot run past
    // the end of VRAM.
    const uint32_t word = uint32_t(vram[address]) << 8 | vram[(address + 1) & Vdp2::kVramMask];
    const uint32_t red = word & 0x1F, green = (word >> 5) & 0x1F, blue = (word >> 10) & 0x1F;
    // Each 5-bit part moves to the top of its byte with the low 3 bits zero, so 0x7FFF becomes
    // 0xF8F8F8.
    return red << 19 | green << 11 | blue << 3;
}

// Keeps no state of its own: PrepareFrame leaves the clear colour in the app and DrawFrame uses
// it. The device-object hooks are empty because nothing is created on the device here.
class BackScreenComposition : public FrameComposition {
public:
    explicit BackScreenComposition(DisplayApp& app) : app(app) {}

    gfx::Result CreateDeviceObjects(gfx::Device&) override { return gfx::kOk; }
    void RestoreDeviceObjects() override {}
    void InvalidateDeviceObjects() override {}
    void DeleteDeviceObjects() override {}
    void SetSize(int, int, int, int, bool) override {}
    void PrepareRotation() override {}

    gfx::Result PrepareFrame() override {
        if (!app.frameInProgress || !app.vdp2) return gfx::kOk;
        const Vdp2& vdp2 = *app.vdp2;
        // The new size is stored before the change is requested, so the next call does not request
        // it again. This call then ends early, without a new clear colour or a sprite swap.
        if (vdp2.width != app.lastVdp2Width || vdp2.height != app.lastVdp2Height) {
            app.lastVdp2Width = vdp2.width;
            app.lastVdp2Height = vdp2.height;
            app.ChangeResolution(vdp2.width, vdp2.height);
            app.refreshCountdown = 0;
            return gfx::kOk;
        }
        const uint16_t tvmd = vdp2.Register(Vdp2Register::TVMD);
        if (tvmd & kTvmdDisplay) {
            // A countdown zeroed by a size change drops to -1 here and restarts from
            // refreshInterval.
            if (--app.refreshCountdown <= 0) app.refreshCountdown = app.refreshInterval;
            // While the display bit is off this is skipped, and the clear colour keeps its last
            // value.
            app.clearColor = (tvmd & kTvmdBackScreenBlack) ? 0 : BackScreenColor(vdp2);
        }
        if (app.compositionDrivesVdp1) {
            app.sprites->ExecSwap();
            app.sprites->OnFrameBufferControl();
        }
        return gfx::kOk;
    }

    gfx::Result DrawFrame() override {
        gfx::Device& device = *app.device;
        device.Clear(app.clearColor);
        // The clear stands outside the scene, so it happens even when the loop is not running.
        // EndScene is reached only after a successful BeginScene.
        if (!app.loopRunning || !app.ready || gfx::Failed(device.BeginScene())) return gfx::kOk;
        if (app.showsFrameRate && app.statusFont)
            app.statusFont->DrawText(2.0f, 0.0f, 0xFFFFFF00, app.statusText, 0);
        device.EndScene();
        return gfx::kOk;
    }

    void RebuildStatusText() override {
        // The array has one element more than the highest index written, and that zero ends the
        // string for the %s below.
        char marks[DisplayApp::kRbg1 + 2] = {};
        for (int s = DisplayApp::kNbg0; s <= DisplayApp::kRbg1; ++s) marks[s] = app.displaySwitches[size_t(s)] ? 'O' : '-';
        char text[128];
        std::snprintf(text, sizeof text, "%.02f / 60 fps %s %s %d \r\n Priority%d %d %d %d %d",
                      double(app.framesPerSecond), app.hiRes ? "Hi-Res" : "Normal-Res", marks,
                      int(app.framesDrawn), 0, 0, 0, 0, 0);
        app.statusText = text;
    }

    void WindowsChanged() override {}
    void VramWritten(uint32_t, uint32_t, int) override {}
    void CramWritten(uint32_t, uint32_t, int) override {}

private:
    DisplayApp& app;
};

}  // namespace

std::unique_ptr<FrameComposition> MakeFrameComposition(DisplayApp& app) {
    return std::make_unique<BackScreenComposition>(app);
}
