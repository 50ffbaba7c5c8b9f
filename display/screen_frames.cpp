// The application object's frame composition: the VDP2's background screens composed by
// priority with the sprite lists (ScreenComposition). The application keeps what its keys and
// its main loop change (the display switches, the frame-rate line, the status and message
// texts, the refresh countdown, the last display size and the clear colour); each hook hands
// that state to the composition and takes back what the composition changed, so both read
// the same values.
#include "display/display_app.h"
#include "display/frame_composition.h"
#include "display/frame_hooks.h"
#include "vdp2/vdp2.h"

namespace {

class ScreenFrames : public FrameComposition {
public:
    explicit ScreenFrames(DisplayApp& app) : app(app) {
        screens.vdp2 = app.vdp2;
        screens.changeResolution = [&app](int32_t width, int32_t height) { app.ChangeResolution(width, height); };
    }

    gfx::Result CreateDeviceObjects(gfx::Device& device) override {
        return screens.InitDeviceObjects(app.vdp2, &device);
    }
    void RestoreDeviceObjects() override { screens.RestoreDeviceObjects(); }
    void InvalidateDeviceObjects() override { screens.InvalidateDeviceObjects(); }
    void DeleteDeviceObjects() override { screens.ReleaseDeviceObjects(); }
    void SetSize(int width, int height, int outputWidth, int outputHeight, bool withLineColor) override {
        screens.SetSizes(width, height, outputWidth, outputHeight, withLineColor);
    }
    void PrepareRotation() override {
        Hand();
        screens.PrepareRotation();
    }

    // Only for a presented frame of an attached machine.
    gfx::Result PrepareFrame() override {
        if (!app.frameInProgress || !app.vdp1 || !app.vdp2) return gfx::kOk;
        Hand();
        screens.PrepareFrame();
        TakeBack();
        if (app.compositionDrivesVdp1) {
            app.sprites->ExecSwap();
            app.sprites->OnFrameBufferControl();
        }
        return gfx::kOk;
    }

    gfx::Result DrawFrame() override {
        Hand();
        screens.DrawFrame(app.loopRunning && app.ready);
        TakeBack();
        return gfx::kOk;
    }

    void RebuildStatusText() override {
        std::array<int, 5> priorities = {};
        for (int index = 0; index < ScreenComposition::kScreenCount; ++index)
            if (const ScrollScreen* screen = screens.Screen(index)) priorities[size_t(index)] = screen->priority;
        app.statusText = FormatStatusText(app.framesPerSecond, app.hiRes, app.displaySwitches, int(app.framesDrawn),
                                          priorities);
    }

    void WindowsChanged() override {
        Hand();
        screens.WindowsChanged();
    }
    void VramWritten(uint32_t offset, uint32_t value, int size) override { screens.VramWritten(offset, value, size); }
    void CramWritten(uint32_t offset, uint32_t value, int size) override {
        screens.switches = app.displaySwitches;
        screens.sprites = app.sprites ? app.sprites->Layer() : nullptr;
        screens.CramWritten(offset, value, size);
    }

private:
    void Hand() {
        screens.switches = app.displaySwitches;
        screens.sprites = app.sprites ? app.sprites->Layer() : nullptr;
        screens.refreshCountdown = app.refreshCountdown;
        screens.lastWidth = app.lastVdp2Width;
        screens.lastHeight = app.lastVdp2Height;
        screens.clearColor = app.clearColor;
        screens.isFrameRateShown = app.showsFrameRate;
        screens.statusFont = app.statusFont.get();
        screens.statusText = app.statusText;
        screens.messageText = app.messageText;
        screens.messageCountdown = app.messageCountdown;
    }
    void TakeBack() {
        app.refreshCountdown = screens.refreshCountdown;
        app.lastVdp2Width = screens.lastWidth;
        app.lastVdp2Height = screens.lastHeight;
        app.clearColor = screens.clearColor;
        app.messageText = screens.messageText;
        app.messageCountdown = screens.messageCountdown;
    }

    DisplayApp& app;
    ScreenComposition screens;
};

}  // namespace

std::unique_ptr<FrameComposition> MakeFrameComposition(DisplayApp& app) { return std::make_unique<ScreenFrames>(app); }
