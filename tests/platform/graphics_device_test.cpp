// The device's life: creation, loss and reset, resources and their counts, locks, the
// texture-size rule and presentation.
#include "platform/graphics/png_file.h"
#include "platform/graphics/texture_size.h"

#include "tests/platform/graphics_fixture.h"
#include "tests/platform/temp_folder.h"
#include "tests/xorshift.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using GraphicsDevice = GraphicsTest;

// Default-pool resources block a reset and managed ones do not. The counter reads 2 with three
// resources alive, and the reset goes through only once both default-pool ones are released.
TEST_F(GraphicsDevice, ResetIsRefusedWhileDefaultPoolResourcesLive) {
    gfx::VertexBuffer* buffer = nullptr;
    gfx::Texture* target = nullptr;
    // The second texel, 0x8002, is read back after the reset to show that the contents survived,
    // not just the object.
    gfx::Texture* managed = MakeTexture(2, 1, {0x8001, 0x8002});
    ASSERT_EQ(device->CreateVertexBuffer(128, 0, gfx::kVertexFormat, gfx::kPoolDefault, &buffer), gfx::kOk);
    ASSERT_EQ(device->CreateTexture(8, 8, 1, gfx::kUsageRenderTarget, gfx::kFormatR5G6B5,
                                    gfx::kPoolDefault, &target),
              gfx::kOk);
    EXPECT_EQ(device->LiveDefaultResources(), 2);
    EXPECT_EQ(device->Reset(Settings(32, 24)), gfx::kInvalidCall);
    // The device was usable before this call, so a refused Reset is itself enough to stop it. It
    // reports kDeviceNotReset until a later Reset succeeds.
    EXPECT_EQ(device->TestLoss(), gfx::kDeviceNotReset) << "a refused reset leaves the device to reset";
    buffer->Release();
    // One default-pool resource left is as much a bar as two.
    EXPECT_EQ(device->Reset(Settings(32, 24)), gfx::kInvalidCall);
    target->Release();
    EXPECT_EQ(device->Reset(Settings(32, 24)), gfx::kOk);
    EXPECT_EQ(device->TestLoss(), gfx::kOk);
    EXPECT_EQ(device->BackBuffer().Width(), 32);
    EXPECT_EQ(device->BackBuffer().Height(), 24);

    // A reset puts the states back to their defaults and keeps managed textures.
    uint32_t value = 0;
    device->GetState(gfx::kStateAlphaBlendEnable, &value);
    EXPECT_EQ(value, 0u);
    device->GetState(gfx::kStateCullMode, &value);
    EXPECT_EQ(value, uint32_t(gfx::kCullCounterClockwise));
    gfx::LockedRect locked;
    ASSERT_EQ(managed->Lock(&locked), gfx::kOk);
    EXPECT_EQ(static_cast<uint16_t*>(locked.bits)[1], 0x8002);
    managed->Unlock();
    managed->Release();
}

// Walks the states in their required order: lost, then able to be reset, then working. Reset
// succeeds only from the middle one, and the frame count shows which Present calls reached the
// sink.
TEST_F(GraphicsDevice, ALostDeviceDrawsNothingUntilItIsReset) {
    device->Clear(0x112233);
    device->Lose();
    EXPECT_EQ(device->TestLoss(), gfx::kDeviceLost);
    EXPECT_EQ(device->Reset(Settings(16, 16)), gfx::kDeviceLost) << "nothing can be restored yet";
    // Drawing calls on a lost device report success and change nothing, so a caller learns of the
    // loss from TestLoss or Present and not from Clear.
    EXPECT_EQ(device->Clear(0xFFFFFF), gfx::kOk);
    DrawQuad(0, 0, 16, 16, 0xFF00FF00);
    // Pixel (5, 5) lies inside both the white clear and the green quad, so either one getting
    // through would change it from the colour set before the loss.
    EXPECT_EQ(Pixel(5, 5), 0x112233u);
    EXPECT_EQ(device->Present(), gfx::kDeviceLost);
    EXPECT_EQ(sink.FrameCount(), 0);

    // Until this call Reset answers kDeviceLost. Afterwards the same call with the same settings
    // is accepted.
    device->MakeRestorable();
    EXPECT_EQ(device->TestLoss(), gfx::kDeviceNotReset);
    EXPECT_EQ(device->Reset(Settings(16, 16)), gfx::kOk);
    EXPECT_EQ(device->TestLoss(), gfx::kOk);
    EXPECT_EQ(device->Present(), gfx::kOk);
    EXPECT_EQ(sink.FrameCount(), 1);
}

// AddRef and Release both return the count after the change, so each expected number is the sum of
// the holders alive at that moment.
TEST_F(GraphicsDevice, ReferenceCountsFollowEveryHolder) {
    gfx::Texture* texture = MakeTexture(1, 1, {0});
    EXPECT_EQ(texture->AddRef(), 2u);
    EXPECT_EQ(texture->Release(), 1u);

    // A surface counts for its texture; a resource counts for its device.
    gfx::Surface* surface = nullptr;
    ASSERT_EQ(texture->GetSurface(&surface), gfx::kOk);
    // Three is the creator's reference, the one the surface holds and the one just added. After
    // the next Release two remain, and releasing the surface returns the texture's last one.
    EXPECT_EQ(texture->AddRef(), 3u);
    texture->Release();
    EXPECT_EQ(surface->Release(), 1u);
    EXPECT_EQ(device->AddRef(), 3u) << "one reference of the test, one of the texture";
    device->Release();

    // Released while bound, a texture leaves the device drawing untextured.
    device->SetTexture(texture);
    // Zero here means that binding adds nothing to the count: the texture goes although the device
    // still had it set, and the device must forget it before the next draw.
    EXPECT_EQ(texture->Release(), 0u);
    device->Clear(0);
    DrawQuad(0, 0, 4, 4, 0xFF123456);
    EXPECT_EQ(Pixel(1, 1), 0x123456u);

    // The device outlives its last reference only while resources hold it.
    gfx::VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(128, 0, gfx::kVertexFormat, gfx::kPoolDefault, &buffer), gfx::kOk);
    // The remaining reference belongs to the vertex buffer. The fixture's pointer is cleared next
    // because the test no longer owns the device, which ends when the buffer is released.
    EXPECT_EQ(device->Release(), 1u);
    device = nullptr;
    EXPECT_EQ(buffer->Release(), 0u);
}

// An odd size, 9 x 5, makes padding visible: a row is 9 texels of 2 bytes, so the pitch must be
// exactly 18.
TEST_F(GraphicsDevice, LocksGiveTwoBytesPerTexelAndDoNotNest) {
    gfx::Texture* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(9, 5, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged, &texture), gfx::kOk);
    EXPECT_EQ(texture->Desc().width, 9u);
    EXPECT_EQ(texture->Desc().height, 5u);
    gfx::LockedRect whole, part;
    ASSERT_EQ(texture->Lock(&whole), gfx::kOk);
    EXPECT_EQ(whole.pitch, 18);
    // A second lock is refused while the first is open, and the first stays valid: the write below
    // still goes through it.
    EXPECT_EQ(texture->Lock(&part), gfx::kInvalidCall);
    // Index 2 * 9 + 3 = 21 is column 3 of row 2, the top left corner of the rectangle locked
    // further down.
    static_cast<uint16_t*>(whole.bits)[2 * 9 + 3] = 0x8421;
    EXPECT_EQ(texture->Unlock(), gfx::kOk);
    EXPECT_EQ(texture->Unlock(), gfx::kInvalidCall);

    // The edges are left, top, right, bottom. The returned pointer starts at texel (3, 2), but the
    // pitch stays that of the whole texture, so stepping down a row still takes 18 bytes.
    gfx::Rect rect{3, 2, 5, 4};
    ASSERT_EQ(texture->Lock(&part, &rect), gfx::kOk);
    EXPECT_EQ(part.pitch, 18);
    EXPECT_EQ(*static_cast<uint16_t*>(part.bits), 0x8421);
    texture->Unlock();
    // A right edge of 10 passes the width of 9. Such a rectangle is refused whole, not cut down to
    // fit.
    gfx::Rect outside{3, 2, 10, 4};
    EXPECT_EQ(texture->Lock(&part, &outside), gfx::kInvalidCall);
    texture->Release();

    gfx::Texture* target = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, gfx::kUsageRenderTarget, gfx::kFormatR5G6B5,
                                    gfx::kPoolDefault, &target),
              gfx::kOk);
    EXPECT_EQ(target->Lock(&whole), gfx::kInvalidCall) << "render targets are not locked";
    target->Release();
}

TEST_F(GraphicsDevice, CreationRefusesWhatTheDeviceDoesNotDo) {
    gfx::Texture* texture = nullptr;
    gfx::VertexBuffer* buffer = nullptr;
    struct Case {
        const char* name;
        uint32_t width, height, levels, usage;
        gfx::Format format;
        gfx::Pool pool;
    };
    // Apart from the values its name points to, each row asks for something ordinary, so the
    // refusal can be traced to one rule. Render targets need both the default pool and a format
    // other than A1R5G5B5.
    const Case refused[] = {
        {"no width", 0, 4, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged},
        {"too wide", 4096, 4, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged},
        {"mip levels", 4, 4, 0, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged},
        {"32-bit texels", 4, 4, 1, 0, gfx::kFormatX8R8G8B8, gfx::kPoolManaged},
        {"managed render target", 4, 4, 1, gfx::kUsageRenderTarget, gfx::kFormatR5G6B5, gfx::kPoolManaged},
        {"A1R5G5B5 render target", 4, 4, 1, gfx::kUsageRenderTarget, gfx::kFormatA1R5G5B5, gfx::kPoolDefault},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(device->CreateTexture(c.width, c.height, c.levels, c.usage, c.format, c.pool, &texture),
                  gfx::kInvalidCall)
            << c.name;
        // The pointer starts null, and a refused creation must not leave anything else in it.
        EXPECT_EQ(texture, nullptr);
    }
    EXPECT_EQ(device->CreateVertexBuffer(0, 0, gfx::kVertexFormat, gfx::kPoolDefault, &buffer), gfx::kInvalidCall);
    EXPECT_EQ(device->SetVertexFormat(0x142), gfx::kInvalidCall);
    EXPECT_EQ(device->SetVertexFormat(gfx::kVertexFormat), gfx::kOk);
    EXPECT_EQ(device->SetState(gfx::kStateZEnable, 1), gfx::kInvalidCall) << "there is no depth buffer";
    EXPECT_EQ(device->SetStageState(gfx::kStageMagFilter, 2), gfx::kInvalidCall);
    EXPECT_EQ(device->SetStageState(gfx::kStageAddressU, gfx::kAddressClamp), gfx::kOk);

    // Drawing happens inside a scene, with enough vertices.
    gfx::Vertex fan[4] = {};
    // The arguments are good and the same fan is accepted later from a buffer; what is missing
    // here is BeginScene.
    EXPECT_EQ(device->DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, fan, gfx::kVertexStride), gfx::kInvalidCall);
    device->BeginScene();
    // Scenes do not nest, and the refused call leaves the first scene open for the draws that
    // follow.
    EXPECT_EQ(device->BeginScene(), gfx::kInvalidCall);
    EXPECT_EQ(device->DrawFromStream(gfx::kPrimitiveTriangleFan, 0, 2), gfx::kInvalidCall) << "no source";
    ASSERT_EQ(device->CreateVertexBuffer(128, 0, gfx::kVertexFormat, gfx::kPoolDefault, &buffer), gfx::kOk);
    // The stride has to match the vertex format; a smaller one is refused even though the buffer
    // would hold more such vertices.
    EXPECT_EQ(device->SetVertexSource(buffer, 24), gfx::kInvalidCall);
    ASSERT_EQ(device->SetVertexSource(buffer, gfx::kVertexStride), gfx::kOk);
    EXPECT_EQ(device->DrawFromStream(gfx::kPrimitiveTriangleFan, 0, 2), gfx::kOk);
    // A fan of two triangles takes 2 + 2 = 4 vertices, and 128 bytes hold exactly four. Starting
    // at vertex 1 would need vertices 1 to 4, one past the last.
    EXPECT_EQ(device->DrawFromStream(gfx::kPrimitiveTriangleFan, 1, 2), gfx::kInvalidCall) << "past the end";
    // A line list takes two vertices per line, so two lines also use exactly the four in the
    // buffer.
    EXPECT_EQ(device->DrawFromStream(gfx::kPrimitiveLineList, 0, 2), gfx::kOk);
    device->EndScene();
    buffer->Release();
}

TEST_F(GraphicsDevice, VertexBuffersDrawWhatWasWrittenThroughTheirLock) {
    gfx::VertexBuffer* buffer = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(128, 0, gfx::kVertexFormat, gfx::kPoolDefault, &buffer), gfx::kOk);
    void* data = nullptr;
    // The arguments are offset and size in bytes, then the pointer to fill. 128 bytes is the whole
    // buffer, the size of the four vertices copied in below.
    ASSERT_EQ(buffer->Lock(0, 128, &data, 0), gfx::kOk);
    // The corners run clockwise on the screen, which matters because the default cull mode drops
    // counter-clockwise faces. The fan makes triangles 0, 1, 2 and 0, 2, 3.
    gfx::Vertex quad[4] = {At(2, 2, 0xFF0000FF), At(6, 2, 0xFF0000FF), At(6, 6, 0xFF0000FF), At(2, 6, 0xFF0000FF)};
    std::memcpy(data, quad, sizeof quad);
    EXPECT_EQ(buffer->Lock(0, 0, &data, 0), gfx::kInvalidCall);
    buffer->Unlock();
    // The buffer is unlocked by now, so the range is the reason for the refusal: 64 + 128 = 192
    // bytes, past the end at 128.
    EXPECT_EQ(buffer->Lock(64, 128, &data, 0), gfx::kInvalidCall);

    device->Clear(0);
    device->SetVertexSource(buffer, gfx::kVertexStride);
    device->BeginScene();
    EXPECT_EQ(device->DrawFromStream(gfx::kPrimitiveTriangleFan, 0, 2), gfx::kOk);
    device->EndScene();
    EXPECT_EQ(Pixel(2, 2), 0x0000FFu);
    EXPECT_EQ(Pixel(5, 5), 0x0000FFu);
    // The right and bottom edges are exclusive: a quad from 2 to 6 fills pixels 2 to 5, so
    // neighbouring quads that share an edge do not overlap.
    EXPECT_EQ(Pixel(6, 6), 0u);
    buffer->Release();
}

TEST_F(GraphicsDevice, TextureSizesRoundUpToPowersOfTwoUpTo2048) {
    struct Case {
        uint32_t width, height, fittedWidth, fittedHeight;
    };
    // Each side is fitted on its own. Powers of two stay, 300 becomes 512 and 704 becomes 1024,
    // zero becomes 1, and anything above 2048 comes down to 2048, as 2049 and 3000 do.
    const Case cases[] = {
        {512, 300, 512, 512}, {9, 5, 16, 8},         {320, 224, 512, 256}, {1, 1, 1, 1},
        {0, 3, 1, 4},         {2048, 2049, 2048, 2048}, {3000, 1, 2048, 1}, {704, 512, 1024, 512},
    };
    for (const Case& c : cases) {
        // The sizes are rewritten in place, so copies are passed and the case keeps the originals
        // for the failure message.
        uint32_t w = c.width, h = c.height;
        ASSERT_EQ(gfx::FitTextureSize(*device, &w, &h, gfx::kFormatA1R5G5B5, gfx::kPoolManaged), gfx::kOk);
        EXPECT_EQ(w, c.fittedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.fittedHeight) << c.width << "x" << c.height;
    }
    uint32_t w = 4, h = 4;
    // 4 x 4 already fits, so it is the format that is refused, in line with CreateTexture.
    EXPECT_EQ(gfx::FitTextureSize(*device, &w, &h, gfx::kFormatX8R8G8B8, gfx::kPoolManaged), gfx::kInvalidCall);

    gfx::Texture* texture = nullptr;
    ASSERT_EQ(gfx::CreateFittedTexture(*device, 9, 5, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged, &texture), gfx::kOk);
    EXPECT_EQ(texture->Desc().width, 16u);
    EXPECT_EQ(texture->Desc().height, 8u);
    texture->Release();
}

TEST(GraphicsSystem, AdaptersAnswerFromTheirListAndCheckDeviceCreation) {
    gfx::AdapterInfo small;
    small.description = "small";
    small.desktopMode = {640, 480, 60, gfx::kFormatR5G6B5};
    // The two modes differ only in refresh rate, so reading back 75 proves that index 1 was used
    // and that the list was not merged by size.
    small.modes = {{640, 480, 60, gfx::kFormatR5G6B5}, {640, 480, 75, gfx::kFormatR5G6B5}};
    // This adapter offers a reference device only, with one format and sample counts of 2 and 4.
    // The refusals below for hardware, X8R8G8B8 and 3 samples follow from that.
    small.deviceTypes = {{{gfx::kDeviceReference, 0, 0, 256, 256}, {gfx::kFormatR5G6B5}, {2, 4}}};
    auto* system = new gfx::GraphicsSystem({gfx::HeadlessAdapter(), small});
    ASSERT_EQ(system->AdapterCount(), 2u);
    std::string name;
    EXPECT_EQ(system->GetAdapterName(1, &name), gfx::kOk);
    EXPECT_EQ(name, "small");
    EXPECT_EQ(system->ModeCount(1), 2u) << "modes come as the display reports them";
    gfx::DisplayMode mode;
    EXPECT_EQ(system->GetMode(1, 1, &mode), gfx::kOk);
    EXPECT_EQ(mode.refreshRate, 75u);
    // Valid indices are 0 and 1; the mode count itself is already out of range.
    EXPECT_EQ(system->GetMode(1, 2, &mode), gfx::kInvalidCall);

    gfx::DeviceCaps caps;
    EXPECT_EQ(system->GetCaps(1, gfx::kDeviceHardware, &caps), gfx::kNotAvailable);
    EXPECT_EQ(system->GetCaps(0, gfx::kDeviceHardware, &caps), gfx::kOk);
    EXPECT_TRUE(caps.caps2 & gfx::kCapsCanRenderWindowed);
    EXPECT_FALSE(caps.deviceCaps & gfx::kCapsHardwareTransformLight);
    EXPECT_EQ(system->CheckFormat(1, gfx::kDeviceReference, gfx::kFormatR5G6B5, gfx::kFormatR5G6B5, false), gfx::kOk);
    EXPECT_EQ(system->CheckFormat(1, gfx::kDeviceReference, gfx::kFormatX8R8G8B8, gfx::kFormatX8R8G8B8, false),
              gfx::kNotAvailable);
    EXPECT_EQ(system->CheckMultiSample(1, gfx::kDeviceReference, gfx::kFormatR5G6B5, false, 4), gfx::kOk);
    EXPECT_EQ(system->CheckMultiSample(1, gfx::kDeviceReference, gfx::kFormatR5G6B5, false, 3), gfx::kNotAvailable);
    EXPECT_EQ(system->CheckMultiSample(0, gfx::kDeviceHardware, gfx::kFormatX8R8G8B8, true, 0), gfx::kOk);

    gfx::HeadlessFrameSink sink;
    gfx::Device* device = nullptr;
    gfx::PresentSettings fullscreen;
    fullscreen.windowed = false;
    fullscreen.backBufferWidth = 800;
    fullscreen.backBufferHeight = 600;
    fullscreen.backBufferFormat = gfx::kFormatR5G6B5;
    const uint32_t software = gfx::kCreateSoftwareVertexProcessing | gfx::kCreateMultithreaded;
    EXPECT_EQ(system->CreateDevice(1, gfx::kDeviceReference, &sink, software, fullscreen, &device), gfx::kInvalidCall)
        << "800 x 600 is not a mode of this adapter";
    // The settings are the ones accepted just below with software vertex processing, so only the
    // creation flag can be the cause.
    EXPECT_EQ(system->CreateDevice(0, gfx::kDeviceHardware, &sink, gfx::kCreateHardwareVertexProcessing, fullscreen,
                                   &device),
              gfx::kInvalidCall)
        << "no hardware vertex processing";
    ASSERT_EQ(system->CreateDevice(0, gfx::kDeviceHardware, &sink, software, fullscreen, &device), gfx::kOk);
    EXPECT_EQ(device->BackBuffer().Width(), 800);
    // The settings name no device window, so the sink passed to CreateDevice is filled in for it.
    EXPECT_EQ(device->Parameters().deviceWindow, &sink) << "the focus window shows the frames";
    EXPECT_EQ(device->Release(), 0u);
    // Zero also shows that the two refused creations left no reference behind on the system.
    EXPECT_EQ(system->Release(), 0u);
}

TEST_F(GraphicsDevice, PresentHandsTheBackBufferToTheSinkWhichWritesPng) {
    std::string error;
    TempFolder folder;
    // The sink has nothing to write before the first Present, and says so through the error string
    // instead of writing an empty picture.
    EXPECT_FALSE(sink.WritePng(folder / "none.png", &error));
    EXPECT_EQ(error, "no frame was presented");

    device->Clear(0x102030);
    // The viewport starts at (4, 2) and is 8 x 8, so it covers columns 4 to 11 and rows 2 to 9.
    // The pixels checked below are its first and last, and one just outside each of those corners.
    device->SetViewport({4, 2, 8, 8, 0, 1});
    device->Clear(0xA0B0C0);
    EXPECT_EQ(device->Present(), gfx::kOk);
    ASSERT_EQ(sink.FrameCount(), 1);
    EXPECT_EQ(sink.Width(), 16);
    EXPECT_EQ(sink.Pixel(3, 2), 0x102030u) << "clear fills the viewport only";
    EXPECT_EQ(sink.Pixel(4, 2), 0xA0B0C0u);
    EXPECT_EQ(sink.Pixel(11, 9), 0xA0B0C0u);
    EXPECT_EQ(sink.Pixel(12, 10), 0x102030u);

    ASSERT_TRUE(sink.WritePng(folder / "frame.png", &error)) << error;
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(gfx::ReadPngFile(folder / "frame.png", &pixels, &width, &height, &error)) << error;
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 16);
    // Comparing with the sink's own pixels checks writer and reader together; an error in either
    // one shows up here.
    EXPECT_EQ(pixels, sink.Pixels());
    EXPECT_FALSE(sink.WritePng(folder / "missing/frame.png", &error));
    EXPECT_EQ(error, "cannot write " + folder / "missing/frame.png: No such file or directory");
    WriteFile(folder / "bad.png", "not a picture");
    EXPECT_FALSE(gfx::ReadPngFile(folder / "bad.png", &pixels, &width, &height, &error));
}

// Random scenes drawn twice, with and without the fast paths, into the back buffer and into
// an R5G6B5 target: the pixels must be the same.
TEST(GraphicsFastPaths, GiveTheSamePixelsAsTheGeneralPath) {
    // Draws the whole scene on a fresh system and device, then copies out the pixels. Only isFast
    // differs between the two runs, and it must not change how many random numbers are taken, or
    // the scenes would drift apart.
    auto render = [](bool isFast, std::vector<uint32_t>* pixels, std::vector<uint16_t>* targetTexels) {
        XorShift32 random{0x5EED1234};
        auto* system = new gfx::GraphicsSystem({gfx::HeadlessAdapter()});
        gfx::HeadlessFrameSink sink;
        gfx::Device* device = nullptr;
        gfx::PresentSettings settings;
        settings.backBufferWidth = 96;
        settings.backBufferHeight = 64;
        settings.backBufferFormat = gfx::kFormatX8R8G8B8;
        system->CreateDevice(0, gfx::kDeviceHardware, &sink, gfx::kCreateSoftwareVertexProcessing, settings, &device);
        device->SetFastPathsEnabled(isFast);
        // Random corners wind either way, so culling would throw out many of the triangles meant
        // to be compared.
        device->SetState(gfx::kStateCullMode, gfx::kCullNone);
        gfx::Texture* textures[2] = {};
        device->CreateTexture(7, 5, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged, &textures[0]);
        device->CreateTexture(32, 32, 1, gfx::kUsageRenderTarget, gfx::kFormatR5G6B5, gfx::kPoolDefault, &textures[1]);
        gfx::LockedRect locked;
        textures[0]->Lock(&locked);
        // 35 is 7 x 5 texels, written as one run. That relies on rows without padding, a pitch of
        // 14 bytes here.
        for (int i = 0; i < 35; ++i) static_cast<uint16_t*>(locked.bits)[i] = uint16_t(random());
        textures[0]->Unlock();
        gfx::Surface* backBuffer = nullptr;
        gfx::Surface* target = nullptr;
        // Must come before the first SetRenderTarget, while the back buffer is still the target.
        // Both surfaces fetched here carry a reference, which is given back at the end.
        device->GetRenderTarget(&backBuffer);
        textures[1]->GetSurface(&target);
        const uint32_t blends[][2] = {{gfx::kBlendSourceAlpha, gfx::kBlendInverseSourceAlpha},
                                      {gfx::kBlendOne, gfx::kBlendOne},
                                      {gfx::kBlendOne, gfx::kBlendZero},
                                      {gfx::kBlendInverseSourceAlpha, gfx::kBlendSourceAlpha}};
        // Gives quarter steps, partly off the target: coordinate(120) runs from -30 to 209.75 on a
        // buffer 96 wide, so clipping is exercised too. The cast to int comes before the
        // subtraction, since unsigned arithmetic would wrap below zero.
        auto coordinate = [&](int range) { return float(int(random() % (range * 8)) - range) / 4.0f; };
        for (int pass = 0; pass < 2; ++pass) {
            // The R5G6B5 target is drawn first because the second pass uses it as a texture, so a
            // difference in the first pass can carry over into the back buffer.
            device->SetRenderTarget(pass == 0 ? target : backBuffer, nullptr);
            device->Clear(random() & 0xFFFFFF);
            device->BeginScene();
            for (int i = 0; i < 300; ++i) {
                const uint32_t* blend = blends[random() % 4];
                device->SetState(gfx::kStateAlphaBlendEnable, random() % 4 != 0);
                device->SetState(gfx::kStateSourceBlend, blend[0]);
                device->SetState(gfx::kStateDestinationBlend, blend[1]);
                device->SetState(gfx::kStateSpecularEnable, random() % 2);
                uint32_t choice = random() % 3;
                // In the first pass this picks textures[0] whatever the choice, because
                // textures[1] is then being drawn to. In the second pass the three choices are no
                // texture, the target and the random texture.
                device->SetTexture(choice == 2 || pass == 0 ? textures[0] : choice == 1 ? textures[1] : nullptr);
                // Constant colours half the time, white diffuse and no specular a quarter.
                uint32_t kind = random() % 4;
                // Kind 0 is plain white without specular, 1 and 2 give one random colour pair to
                // the whole shape, and 3 replaces the pair with new colours at each vertex.
                uint32_t diffuse = kind == 0 ? 0xFFFFFFFF : random(), specular = kind == 0 ? 0 : random();
                gfx::Vertex v[4];
                for (gfx::Vertex& vertex : v) {
                    bool isVarying = kind == 3;
                    // Values in a braced list are evaluated from left to right, so both runs take
                    // the random numbers in the same order.
                    vertex = {coordinate(120), coordinate(80), 0.5f, 1.0f, isVarying ? random() : diffuse,
                              isVarying ? random() : specular, coordinate(2), coordinate(2)};
                }
                // Four vertices serve either way, as two triangles of a fan or, one time in five,
                // as two separate lines.
                device->DrawFromMemory(random() % 5 == 0 ? gfx::kPrimitiveLineList : gfx::kPrimitiveTriangleFan,
                                       2, v, gfx::kVertexStride);
            }
            device->EndScene();
        }
        const gfx::Surface& buffer = device->BackBuffer();
        // Copies all rows as one run from row 0, which needs them to lie next to each other in
        // memory. It has to happen before the releases below, as the pointers belong to the
        // surfaces.
        pixels->assign(buffer.Row32(0), buffer.Row32(0) + 96 * 64);
        targetTexels->assign(target->Row16(0), target->Row16(0) + 32 * 32);
        target->Release();
        backBuffer->Release();
        textures[0]->Release();
        textures[1]->Release();
        device->Release();
        system->Release();
    };
    std::vector<uint32_t> fast, general;
    std::vector<uint16_t> fastTarget, generalTarget;
    render(true, &fast, &fastTarget);
    render(false, &general, &generalTarget);
    EXPECT_EQ(fastTarget, generalTarget);
    int differing = 0;
    // Counting gives one number on failure, the amount of pixels that differ out of 6144, instead
    // of a dump of both vectors.
    for (size_t i = 0; i < fast.size(); ++i) differing += fast[i] != general[i];
    EXPECT_EQ(differing, 0);
    int untouched = 0;
    for (uint32_t p : fast) untouched += p == fast[0];
    // Two blank renders would also be equal. This rules that out: fewer than 6144 / 4 = 1536
    // pixels may share the colour of the first one.
    EXPECT_LT(untouched, 96 * 64 / 4) << "the scene covers the target";
}

}  // namespace
