#pragma once

// The two parts of the picture the application object drives but does not draw itself: the
// VDP2 side (the background screens and the composition of a frame by priority) and the
// VDP1 side (the sprite renderer). DisplayApp owns one of each, made by the factory
// functions below when it is attached, and calls them at fixed places of its hooks and its
// main loop; the comments name those places.
#include "display/frame_composition.h"
#include "platform/graphics/device.h"

#include <cstdint>
#include <memory>

class DisplayApp;

class FrameComposition {
public:
    virtual ~FrameComposition() = default;

    // DisplayApp::OnDeviceCreated: the screens' device objects; a negative result fails
    // the device creation.
    virtual gfx::Result CreateDeviceObjects(gfx::Device& device) = 0;
    // DisplayApp::OnDeviceReset, after the render states.
    virtual void RestoreDeviceObjects() = 0;
    // DisplayApp::OnDeviceLost.
    virtual void InvalidateDeviceObjects() = 0;
    // DisplayApp::OnDeviceDestroyed.
    virtual void DeleteDeviceObjects() = 0;
    // DisplayApp::ChangeResolution: the VDP2 display size and the output size; the line-
    // colour screen follows only in the window (`withLineColor`).
    virtual void SetSize(int width, int height, int outputWidth, int outputHeight, bool withLineColor) = 0;
    // The main loop, after the VDP1 frame change: the rotation screen's own preparation
    // while it asks for a redraw.
    virtual void PrepareRotation() = 0;
    // DisplayFramework::RenderFrame, for every presented frame.
    virtual gfx::Result PrepareFrame() = 0;
    virtual gfx::Result DrawFrame() = 0;
    // The main loop's frame-rate measurement: the status line is written again.
    virtual void RebuildStatusText() = 0;
    // The VDP2's notifications, as DisplayApp receives them.
    virtual void WindowsChanged() = 0;
    virtual void VramWritten(uint32_t offset, uint32_t value, int size) = 0;
    virtual void CramWritten(uint32_t offset, uint32_t value, int size) = 0;
};

class SpriteFrames {
public:
    virtual ~SpriteFrames() = default;

    // The main loop, once per emulated frame: the frame-buffer change, then the swap of
    // the quad lists; true when the lists were swapped (the frame is then presented).
    virtual void OnFrameBufferControl() = 0;
    virtual bool ExecSwap() = 0;
    // DisplayApp::OnDeviceCreated.
    virtual void Attach(gfx::Device& device) = 0;
    // DisplayApp::OnDeviceReset / OnDeviceLost.
    virtual void CreateRenderTarget() = 0;
    virtual void ReleaseRenderTarget() = 0;
    // DisplayApp::OnDeviceDestroyed.
    virtual void ReleaseDeviceObjects() = 0;
    // DisplayApp::ChangeResolution.
    virtual void Resize(int width, int height, int outputWidth, int outputHeight) = 0;
    // The F3 key: 0 each sprite to the list of its own priority, 1 all to list 0, 2 all to
    // the list of the highest priority.
    virtual int RoutingMode() const = 0;
    virtual void SetRoutingMode(int mode) = 0;
    // The quad lists as the frame composition draws them among the screens; null draws no
    // sprites.
    virtual SpriteLayer* Layer() { return nullptr; }
};

// The parts DisplayApp::Attach makes.
std::unique_ptr<FrameComposition> MakeFrameComposition(DisplayApp& app);
std::unique_ptr<SpriteFrames> MakeSpriteFrames(DisplayApp& app);
