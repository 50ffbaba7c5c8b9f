#pragma once

#include "platform/graphics/device.h"
#include "video/frame_composition.h"
#include "video/vdp1_sprites.h"

#include <cstdint>
#include <functional>

class Vdp1;
class Vdp2;

// The picture of the machine's two video chips, ready for a front end to present: the VDP2's
// screens composed by priority with the VDP1's quad lists. It listens to the VDP2 from the
// machine's power-on on, so the screens follow every write whether or not a front end shows
// them; the front end gives it a device, the output size and the user's display switches,
// and draws a frame with it whenever it presents one.
class VideoOutput {
public:
    // Becomes the VDP2's listener and draws the VDP1's quad lists among the screens.
    VideoOutput(Vdp1& vdp1, Vdp2& vdp2);
    ~VideoOutput();
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    // The device's life, as the front end's hooks see it: created (a negative result fails
    // the creation), reset, lost, destroyed. Created attaches the VDP1's walker to the device,
    // so later plots convert their textures; destroyed detaches it.
    gfx::Result CreateDeviceObjects(gfx::Device& device);
    void RestoreDeviceObjects();
    void InvalidateDeviceObjects();
    void DeleteDeviceObjects();
    // The VDP2 display size and the output size; the line-colour screen follows only with
    // `withLineColor` (the window).
    void SetSize(int width, int height, int outputWidth, int outputHeight, bool withLineColor);

    // After every frame that is not unseen: the rotation screen draws the coordinates it computed
// again where it asked for a redraw.
    void PrepareRotation() { composition.PrepareRotation(); }
    // A presented frame: its preparation, then its drawing with the front end's overlay.
    gfx::Result PrepareFrame() { return composition.PrepareFrame(); }
    gfx::Result DrawFrame(bool isReady, const std::function<void()>& overlay) {
        return composition.DrawFrame(isReady, overlay);
    }

    // The user's display switches.
    DisplaySwitches& Switches() { return composition.switches; }
    // The VDP1's walker, whose quad lists are drawn (the F3 routing mode is its own).
    Vdp1Renderer& Sprites() { return sprites; }

    ScreenComposition composition;

private:
    Vdp2& vdp2;
    Vdp1& vdp1;
    Vdp1Renderer& sprites;
    RendererLayer layer;
};
