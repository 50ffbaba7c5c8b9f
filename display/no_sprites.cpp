// The sprite side while there is no VDP1 renderer: it never swaps lists, so a frame is
// presented every third emulated frame; the routing mode is kept for the F3 key.
#include "display/frame_hooks.h"

namespace {

class NoSprites : public SpriteFrames {
public:
    void OnFrameBufferControl() override {}
    bool ExecSwap() override { return false; }
    void Attach(gfx::Device&) override {}
    void CreateRenderTarget() override {}
    void ReleaseRenderTarget() override {}
    void ReleaseDeviceObjects() override {}
    void Resize(int, int, int, int) override {}
    int RoutingMode() const override { return routingMode; }
    void SetRoutingMode(int mode) override { routingMode = mode; }

private:
    int routingMode = 0;
};

}  // namespace

std::unique_ptr<SpriteFrames> MakeSpriteFrames(DisplayApp&) { return std::make_unique<NoSprites>(); }
