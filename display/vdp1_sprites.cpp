// The application object's sprite side: the VDP1's renderer, the backend of the machine's VDP1
// from attach on (plots before the window exists build untextured quads), its frame change
// run by the main loop, and its quad lists drawn by the frame composition among the screens.
#include "display/display_app.h"
#include "display/frame_hooks.h"
#include "display/vdp1_sprites.h"
#include "vdp1/vdp1.h"
#include "vdp1/vdp1_renderer.h"

namespace {

class Vdp1Sprites : public SpriteFrames {
public:
    explicit Vdp1Sprites(DisplayApp& app) : app(app) {
        renderer.Attach(app.vdp1, app.vdp2, &app.spriteFlags, nullptr);
        if (app.vdp1) app.vdp1->backend = &renderer;
    }
    ~Vdp1Sprites() override {
        if (app.vdp1 && app.vdp1->backend == &renderer) app.vdp1->backend = nullptr;
    }

    void OnFrameBufferControl() override { renderer.OnFrameBufferControl(); }
    bool ExecSwap() override { return renderer.ExecSwap(); }
    void Attach(gfx::Device& device) override { renderer.Attach(app.vdp1, app.vdp2, &app.spriteFlags, &device); }
    void CreateRenderTarget() override { renderer.CreateRenderTarget(); }
    void ReleaseRenderTarget() override { renderer.ReleaseRenderTarget(); }
    void ReleaseDeviceObjects() override { renderer.ReleaseDeviceObjects(); }
    void Resize(int width, int height, int outputWidth, int outputHeight) override {
        renderer.Resize(width, height, outputWidth, outputHeight);
    }
    int RoutingMode() const override { return renderer.routingMode; }
    void SetRoutingMode(int mode) override { renderer.routingMode = mode; }
    SpriteLayer* Layer() override { return &layer; }

private:
    DisplayApp& app;
    Vdp1Renderer renderer;
    RendererLayer layer{renderer, app.spriteFlags};
};

}  // namespace

std::unique_ptr<SpriteFrames> MakeSpriteFrames(DisplayApp& app) { return std::make_unique<Vdp1Sprites>(app); }
