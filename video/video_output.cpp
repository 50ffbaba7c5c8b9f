/*
 * Passes device lifetime and size calls on to the screen composition and the sprite renderer,
 * which the constructor ties together through the sprite layer.
 */
#include "video/video_output.h"

#include "vdp1/vdp1.h"
#include "vdp2/vdp2.h"

VideoOutput::VideoOutput(Vdp1& vdp1, Vdp2& vdp2)
    : vdp2(vdp2), vdp1(vdp1), sprites(vdp1.Renderer()), layer(vdp1.Renderer()) {
    composition.vdp2 = &vdp2;
    composition.sprites = &layer;
    vdp2.listener = &composition;
}

VideoOutput::~VideoOutput() {
    // Another listener may have taken the slot since construction, so it is cleared only if still
    // ours; both chips must outlive this object.
    if (vdp2.listener == &composition) vdp2.listener = nullptr;
    sprites.ReleaseDeviceObjects();
}

gfx::Result VideoOutput::CreateDeviceObjects(gfx::Device& device) {
    if (gfx::Failed(composition.InitDeviceObjects(&vdp2, &device))) return gfx::kFail;
    // Comes second so that a failed composition setup returns without attaching the sprites.
    sprites.Attach(&vdp1, &vdp2, &device);
    return gfx::kOk;
}

void VideoOutput::RestoreDeviceObjects() {
    composition.RestoreDeviceObjects();
    sprites.CreateRenderTarget();
}

void VideoOutput::InvalidateDeviceObjects() {
    // Teardown runs in the reverse order of RestoreDeviceObjects.
    sprites.ReleaseRenderTarget();
    composition.InvalidateDeviceObjects();
}

void VideoOutput::DeleteDeviceObjects() {
    composition.ReleaseDeviceObjects();
    sprites.ReleaseDeviceObjects();
}

void VideoOutput::SetSize(int width, int height, int outputWidth, int outputHeight, bool withLineColor) {
    composition.SetSizes(width, height, outputWidth, outputHeight, withLineColor);
    sprites.Resize(width, height, outputWidth, outputHeight);
}
