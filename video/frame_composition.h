#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/graphics/device.h"
#include "vdp2/line_color_screen.h"
#include "vdp2/scroll_screen.h"
#include "vdp2/vdp2_listener.h"

class Vdp2;

// The user's display switches (keys 1-5, 6 and 0): each screen, the RBG1 mark of the
// status line and the sprites; all on at start. They choose what is drawn; the chips run
// the same with any of them off.
enum DisplaySwitch : int { kSwitchNbg0, kSwitchNbg1, kSwitchNbg2, kSwitchNbg3, kSwitchRbg0, kSwitchRbg1, kSwitchSprites };
using DisplaySwitches = std::array<bool, 7>;

// The VDP1 renderer as the composition sees it: eight quad lists, one per sprite priority
// register, drawn among the screens, and the user-clip pass.
class SpriteLayer {
public:
    virtual ~SpriteLayer() = default;
    // Draws list 0-7; `pass` is 3 for the frame and 2 for the user-clip render target.
    virtual void DrawQuadList(gfx::Device* device, int list, int pass) = 0;
    virtual void DrawClipQuad(gfx::Device* device) = 0;
    virtual bool IsUserClipActive() const = 0;
    // The render-target texture of the user-clip pass; null when there is none.
    virtual gfx::Texture* ClipTarget() = 0;
    // A colour RAM write was told to the screens.
    virtual void OnCramWritten() {}
};

// How a presented frame is composed. PrepareFrame follows the VDP2 display size, refreshes
// the screens on every second presented frame, hands the colour calculation ratios from
// screen to screen and takes the clear colour from the back screen; DrawFrame draws, for the
// priorities 1 to 7, the screens NBG3, NBG2, NBG1, NBG0, RBG0 of that priority and then the
// sprite lists 7 to 0 of that priority, so among equals RBG0 lies on top and sprites above
// it; then the user-clip quad and the front end's overlay. It is the VDP2's listener: the
// notifications mark what the screens redraw at their next refresh.
class ScreenComposition : public Vdp2Listener {
public:
    static constexpr int32_t kRefreshInterval = 2;
    // The screens are indexed by their switch: NBG0-NBG3, then RBG0.
    static constexpr int kScreenCount = kSwitchRbg0 + 1;

    // Builds NBG0-NBG3 and RBG0.
    ScreenComposition();
    ~ScreenComposition() override;
    ScreenComposition(const ScreenComposition&) = delete;
    ScreenComposition& operator=(const ScreenComposition&) = delete;

    // The screens' device objects and the line colour screen's.
    gfx::Result InitDeviceObjects(Vdp2* owner, gfx::Device* graphicsDevice);
    gfx::Result RestoreDeviceObjects();
    void InvalidateDeviceObjects();
    void ReleaseDeviceObjects();
    // Every screen, and with `withLineColor` the line colour screen, get the display and
    // output sizes.
    void SetSizes(int32_t width, int32_t height, int32_t outputWidth, int32_t outputHeight,
                  bool withLineColor = true);

    // The front end runs these only for a frame it presents.
    gfx::Result PrepareFrame();
    // After every emulated frame: the rotation screen draws the coordinates it computed again.
    void PrepareRotation();
    // `isReady`: the loop runs and the framework is ready; otherwise only the clear.
    // `overlay` draws last inside the scene (the front end's status line).
    gfx::Result DrawFrame(bool isReady, const std::function<void()>& overlay = {});
    // 0, -1 when it does not run (no user clipping, display off), -3 without a target.
    int DrawClippedSprites();

    // The VDP2's notifications. WindowsChanged acts only when the next presented frame
    // refreshes the screens (countdown 1); until then the VDP2's window-changed flags stay
    // set and it is asked again. VRAM writes reach every screen whose VDP2 enable is on,
    // hidden by its switch or not, so a hidden screen stays current; colour RAM writes reach
    // the screens whose switch is on. The frame wait goes to `frameWaitChanged`; the
    // character pattern check sets the VDP2's isCharPatternCheck.
    void SetFrameWait(int32_t period) override;
    void SetCharPatternCheck(int32_t value) override;
    void WindowsChanged() override;
    void VramWritten(uint32_t offset, uint32_t value, int size) override;
    void CramWritten(uint32_t offset, uint32_t value, int size) override;

    // The priority of sprite list 0-7 from PRISA-PRISD.
    int SpritePriority(int list) const;
    bool IsDisplayOn() const;

    ScrollScreen* Screen(int index) const { return screens[size_t(index)].get(); }

    std::array<std::unique_ptr<ScrollScreen>, kScreenCount> screens;
    LineColorScreen lineColor;
    DisplaySwitches switches;
    Vdp2* vdp2 = nullptr;
    gfx::Device* device = nullptr;
    SpriteLayer* sprites = nullptr;  // not owned; null draws no sprites
    // The front end's resolution change; without one every screen takes the VDP2 size as
    // its output size.
    std::function<void(int32_t width, int32_t height)> changeResolution;
    // The front end's frame period (the per-game FrameWait, in 0.1 ms units); may be empty.
    std::function<void(int32_t period)> frameWaitChanged;

    int32_t refreshCountdown = kRefreshInterval;
    int32_t lastWidth = 0, lastHeight = 0;
    uint32_t clearColor = 0;  // 0x00RRGGBB

private:
    void RefreshScreens();
    void HandColorRatios();
    uint32_t BackScreenColor() const;
    void DrawLayers(int pass);
};
