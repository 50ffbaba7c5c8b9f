/*
 * Turns the VDP2 state into a presented picture in two steps that share refreshCountdown and
 * clearColor. PrepareFrame settles the size, has the screens update and picks the clear colour;
 * DrawFrame then clears with that colour and draws. One layer walk serves both the user-clip
 * texture, which is filled first, and the visible frame. Between frames the VDP2's notifications
 * are passed on to the screens, filtered by the display switches or the VDP2 enables. Until
 * InitDeviceObjects has run, vdp2 and device are null and both steps return at once.
 */
#include "video/frame_composition.h"

#include "bus/trace.h"
#include "vdp2/plane_cache.h"
#include "vdp2/nbg_screens.h"
#include "vdp2/rbg0_screen.h"
#include "vdp2/vdp2.h"

namespace {

constexpr uint16_t kDisplayOn = 1u << 15;           // TVMD DISP
constexpr uint16_t kBlackBackground = 1u << 8;      // TVMD BDCLMD
constexpr uint16_t kRatioFromBelow = 1u << 9;       // CCCTL CCRTMD

// The screens in drawing order within one priority.
constexpr int kDrawingOrder[5] = {kSwitchNbg3, kSwitchNbg2, kSwitchNbg1, kSwitchNbg0, kSwitchRbg0};

}  // namespace

ScreenComposition::ScreenComposition() {
    // The array has no initial values of its own, so this fill must stay or the switches would be
    // indeterminate.
    switches.fill(true);
    screens[kSwitchNbg0] = std::make_unique<Nbg0Screen>();
    screens[kSwitchNbg1] = std::make_unique<Nbg1Screen>();
    screens[kSwitchNbg2] = std::make_unique<Nbg2Screen>();
    screens[kSwitchNbg3] = std::make_unique<Nbg3Screen>();
    screens[kSwitchRbg0] = std::make_unique<Rbg0Screen>();
}

void ScreenComposition::PrepareRotation() {
    auto* rotation = dynamic_cast<Rbg0Screen*>(screens[kSwitchRbg0].get());
    if (rotation && rotation->IsRedrawRequested()) rotation->PrepareFrame();
}

// Runs while the screens and the line colour screen still exist, since members are destroyed only
// after this body.
ScreenComposition::~ScreenComposition() { ReleaseDeviceObjects(); }

gfx::Result ScreenComposition::InitDeviceObjects(Vdp2* owner, gfx::Device* graphicsDevice) {
    vdp2 = owner;
    device = graphicsDevice;
    lineColor.Attach(graphicsDevice, owner);
    constexpr const char* kNames[kScreenCount] = {"NBG0", "NBG1", "NBG2", "NBG3", "RBG0"};
    for (int index = 0; index < kScreenCount; ++index) {
        ScrollScreen* screen = Screen(index);
        if (!screen) continue;
        // Set before the screen's own initialisation, so the line colour screen is already
        // reachable there.
        screen->lineColorScreen = &lineColor;
        const gfx::Result result = screen->InitDeviceObjects(owner, graphicsDevice);
        if (gfx::Failed(result)) {
            Trace("D3D : Fail To init %s\r\n", kNames[index]);
            // The first failure ends the loop: later screens stay uninitialised, while vdp2 and
            // device remain set.
            return result;
        }
    }
    return gfx::kOk;
}

gfx::Result ScreenComposition::RestoreDeviceObjects() {
    for (const std::unique_ptr<ScrollScreen>& screen : screens)
        if (screen && gfx::Failed(screen->RestoreVertexBuffer())) return gfx::kFail;
    return gfx::kOk;
}

// Drops only the vertex buffers, which RestoreDeviceObjects builds again; everything else waits
// for ReleaseDeviceObjects.
void ScreenComposition::InvalidateDeviceObjects() {
    for (const std::unique_ptr<ScrollScreen>& screen : screens)
        if (screen) screen->ReleaseVertexBuffer();
}

void ScreenComposition::ReleaseDeviceObjects() {
    for (const std::unique_ptr<ScrollScreen>& screen : screens)
        if (screen) screen->ReleaseDeviceObjects();
    lineColor.ReleaseTexture();
}

void ScreenComposition::SetSizes(int32_t width, int32_t height, int32_t outputWidth, int32_t outputHeight,
                                 bool withLineColor) {
    for (const std::unique_ptr<ScrollScreen>& screen : screens)
        if (screen) screen->SetSize(width, height, outputWidth, outputHeight);
    if (withLineColor) lineColor.SetSize(width, height, outputWidth, outputHeight);
}

bool ScreenComposition::IsDisplayOn() const { return vdp2 && (vdp2->Register(Vdp2Register::TVMD) & kDisplayOn); }

// Two lists share a register, the even one in the low byte and the odd one in the high byte. List
// 5 reads PRISA + 4, which is PRISC, and takes bits 10-8. It needs an attached VDP2; the drawing
// code here gets to it only after IsDisplayOn.
int ScreenComposition::SpritePriority(int list) const {
    const uint16_t value = vdp2->Register(Vdp2Register::PRISA + 2 * uint32_t((list & 7) / 2));
    return (value >> ((list & 1) * 8)) & 7;
}

gfx::Result ScreenComposition::PrepareFrame() {
    if (!vdp2) return gfx::kOk;
    // The last size starts as 0 x 0, so the first call always ends up here.
    if (vdp2->width != lastWidth || vdp2->height != lastHeight) {
        lastWidth = vdp2->width;
        lastHeight = vdp2->height;
        if (changeResolution) changeResolution(lastWidth, lastHeight);
        else SetSizes(lastWidth, lastHeight, lastWidth, lastHeight);
        // No refresh happens in this call; the zero makes the next one with the display on refresh
        // at once, as the decrement gives -1.
        refreshCountdown = 0;
        return gfx::kOk;
    }
    // With the display off the countdown stands still and clearColor keeps its last value.
    if (!IsDisplayOn()) return gfx::kOk;
    // After a refresh the countdown is 2: the next call leaves 1 and skips, the one after reaches
    // 0 and refreshes.
    if (--refreshCountdown <= 0) {
        RefreshScreens();
        refreshCountdown = kRefreshInterval;
        if (vdp2->Register(Vdp2Register::CCCTL) & kRatioFromBelow) HandColorRatios();
    }
    clearColor = (vdp2->Register(Vdp2Register::TVMD) & kBlackBackground) ? 0 : BackScreenColor();
    return gfx::kOk;
}

void ScreenComposition::RefreshScreens() {
    for (int index = 0; index < kScreenCount; ++index)
        if (screens[size_t(index)] && switches[size_t(index)]) screens[size_t(index)]->Update();
}

// Each screen takes the ratio of the screen drawn just below it; the lowest takes 0.
void ScreenComposition::HandColorRatios() {
    uint8_t carried = 0;
    for (int priority = 1; priority <= 7; ++priority) {
        for (int index : kDrawingOrder) {
            ScrollScreen* screen = screens[size_t(index)].get();
            if (!screen || !switches[size_t(index)] || screen->priority != priority) continue;
            // Read before the new ratio is applied, so the screen above gets this screen's own
            // value and not the one passed in. With ratios 4, 9 and 12 from bottom to top, the
            // screens receive 0, 4 and 9. Hidden screens and those of priority 0 take no part in
            // the chain.
            const uint8_t own = screen->GetColorRatio();
            screen->ApplyColorRatio(carried);
            carried = own;
        }
    }
}

// The back screen's RGB555 word; the table address wraps inside the 512 KB of VRAM.
uint32_t ScreenComposition::BackScreenColor() const {
    // BKTAU's low three bits and BKTAL form a 19-bit word address, doubled to bytes: 1 and 0x0010
    // give 0x20020.
    const uint32_t address =
        ((uint32_t(vdp2->Register(Vdp2Register::BKTAU) & 7) << 16) | vdp2->Register(Vdp2Register::BKTAL)) * 2;
    const uint32_t word = vdp2->ReadVram(address, 1);
    // Red sits in the word's low five bits and moves to the top byte; each part is shifted up by
    // three, so 0x001F becomes 0xF80000 and 0x7FFF becomes 0xF8F8F8.
    return (word & 0x1F) << 19 | ((word >> 5) & 0x1F) << 11 | ((word >> 10) & 0x1F) << 3;
}

gfx::Result ScreenComposition::DrawFrame(bool isReady, const std::function<void()>& overlay) {
    if (!device) return gfx::kOk;
    // Must come before the main clear and scene, because it switches the render target and opens
    // and closes a scene of its own.
    DrawClippedSprites();
    device->Clear(clearColor);
    if (!isReady || gfx::Failed(device->BeginScene())) return gfx::kOk;
    if (IsDisplayOn()) {
        DrawLayers(3);
        if (sprites) sprites->DrawClipQuad(device);
    }
    if (overlay) overlay();
    device->EndScene();
    return gfx::kOk;
}

void ScreenComposition::DrawLayers(int pass) {
    // Starts at 1, so a screen or sprite list of priority 0 is never drawn.
    for (int priority = 1; priority <= 7; ++priority) {
        for (int index : kDrawingOrder) {
            ScrollScreen* screen = screens[size_t(index)].get();
            if (screen && switches[size_t(index)] && screen->priority == priority) screen->Draw(device);
        }
        if (!sprites || !switches[kSwitchSprites]) continue;
        for (int list = 7; list >= 0; --list)
            if (SpritePriority(list) == priority) sprites->DrawQuadList(device, list, pass);
    }
}

int ScreenComposition::DrawClippedSprites() {
    if (!sprites || !device || !sprites->IsUserClipActive()) return -1;
    if (!IsDisplayOn()) return -1;
    gfx::Texture* target = sprites->ClipTarget();
    if (!target) return -3;
    gfx::Surface* previous = nullptr;
    gfx::Surface* surface = nullptr;
    device->GetRenderTarget(&previous);
    target->GetSurface(&surface);
    device->SetRenderTarget(surface, nullptr);
    // The clip texture gets the same background and scroll screens as the frame, not just sprites.
    device->Clear(clearColor);
    if (!gfx::Failed(device->BeginScene())) {
        DrawLayers(2);
        device->EndScene();
    }
    // Put back even when the scene could not begin, so that DrawFrame's clear and drawing go to
    // the previous target. Both surface references are released only after the switch.
    device->SetRenderTarget(previous, nullptr);
    if (previous) previous->Release();
    if (surface) surface->Release();
    return 0;
}

void ScreenComposition::SetFrameWait(int32_t period) {
    if (frameWaitChanged) frameWaitChanged(period);
}

void ScreenComposition::SetCharPatternCheck(int32_t value) {
    if (vdp2) vdp2->isCharPatternCheck = value != 0;
}

void ScreenComposition::WindowsChanged() {
    // At 1, the next PrepareFrame with the display on and the size unchanged counts down to 0 and
    // refreshes.
    if (refreshCountdown != 1) return;
    constexpr int kOrder[5] = {kSwitchRbg0, kSwitchNbg0, kSwitchNbg1, kSwitchNbg2, kSwitchNbg3};
    for (int index : kOrder) {
        ScrollScreen* screen = Screen(index);
        if (screen && switches[size_t(index)]) screen->OnWindowsChanged();
    }
    // Cleared after the loop, so every screen told here still finds the flags set.
    if (vdp2) vdp2->windowChanged[0] = vdp2->windowChanged[1] = false;
}

void ScreenComposition::VramWritten(uint32_t offset, uint32_t value, int size) {
    for (int index = kSwitchNbg0; index <= kSwitchRbg0; ++index) {
        ScrollScreen* screen = Screen(index);
        if (screen && screen->on) screen->OnVramWrite(offset, value, size);
    }
}

// Every screen the user shows is told, RBG0 too: its palettes and coefficient tables may lie
// in colour RAM.
void ScreenComposition::CramWritten(uint32_t offset, uint32_t value, int size) {
    for (int index = kSwitchNbg0; index <= kSwitchRbg0; ++index) {
        ScrollScreen* screen = Screen(index);
        if (screen && switches[size_t(index)]) screen->OnCramWrite(offset, value, size);
    }
    // Told whether or not the sprite switch is on.
    if (sprites) sprites->OnCramWritten();
}
