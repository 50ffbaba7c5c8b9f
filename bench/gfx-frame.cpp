// gfx-frame: how fast the software graphics device draws a standard 640 x 480 frame, beside
// the same composition done with pixman, the library a user of software compositing would
// pick, measured in the same run.
//
// The frame: a clear; five full-screen quads, each a 320 x 224 picture in a 512 x 256
// A1R5G5B5 texture stretched to 640 x 480 with a colour offset (darkened through the diffuse
// colour, brightened through the specular colour); 2,000 textured 16 x 16 sprites, half of
// them blended at half alpha; a layer of 300 Gouraud-shaded 40 x 40 polygons.
//
// pixman composites the clear, the five quads (nearest filtering, OVER) and the sprites
// (OVER, the blended half through a half-alpha mask). It has no colour offset and no
// Gouraud shading, so the ratio compares the textured part of the frame, which our device
// draws with its colour offset; the whole frame's time is printed beside it.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/graphics/device.h"
#include "platform/graphics/graphics_system.h"
#include "platform/graphics/headless_frame_sink.h"
#include "tests/xorshift.h"

namespace {

// Builds one repeatable random scene, gives it to two renderers and times both with the same loop,
// then prints frame times, pixel rates and their ratio. The scene must be built first and outlive
// both renderers, which keep references to it: one copies the texels into device textures, the
// other has pixman read them straight from the scene's vectors. Textures and images are made in
// the constructors, before any timing, so the measured calls only draw. The device's textured part
// and the pixman frame walk the same screens and sprites in the same order, which makes their
// times comparable.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kScreens = 5;
constexpr int kSprites = 2000;
constexpr int kSpriteTextures = 64;
constexpr int kPolygons = 300;
constexpr int kRuns = 5;
// Shared among the runs of one measurement: 0.4 s over 5 runs gives each at least 0.08 s.
constexpr double kSeconds = 0.4;

// The scene's content, shared by both renderers.
struct Scene {
    // Only the top left 320 x 224 texels of each are filled; the rest stay 0, which is
    // transparent. The vectors must not be resized once pixman's images point into them.
    std::vector<std::vector<uint16_t>> screens;  // 512 x 256 each
    std::vector<std::vector<uint16_t>> sprites;  // 16 x 16 each
    struct Sprite {
        int x, y, texture;
        bool isBlended;
    };
    std::vector<Sprite> placed;
    struct Polygon {
        float x, y;
        uint32_t colors[4];
    };
    std::vector<Polygon> polygons;

    Scene() {
        // The fixed seed gives the same scene in each execution. Adding or reordering draws from
        // the generator changes all the content that follows.
        XorShift32 random{0x1234567};
        for (int s = 0; s < kScreens; ++s) {
            std::vector<uint16_t> texels(512 * 256, 0);
            for (int y = 0; y < 224; ++y)
                for (int x = 0; x < 320; ++x) {
                    // Screen 0 is opaque; the others have transparent holes, as layers do.
                    bool isHole = s > 0 && ((x / 8 + y / 8 + s) % 3 == 0);
                    // Bit 15 is the alpha bit of A1R5G5B5, so 0x8000 makes a texel opaque and 0
                    // leaves a hole. On screen 1 the 8 x 8 block at (8, 8) gives (1 + 1 + 1) % 3 =
                    // 0, a hole, while the block at (0, 0) gives 1 and is filled.
                    texels[y * 512 + x] = isHole ? 0 : uint16_t(0x8000 | (random() & 0x7FFF));
                }
            screens.push_back(texels);
        }
        for (int t = 0; t < kSpriteTextures; ++t) {
            std::vector<uint16_t> texels(256);
            for (int i = 0; i < 256; ++i) {
                int x = i % 16 - 8, y = i / 16 - 8;
                // An opaque disc around texel (8, 8) with transparent corners: offset (7, 3) gives
                // 58 and is inside, (-8, 0) gives 64 and is outside.
                texels[i] = x * x + y * y < 60 ? uint16_t(0x8000 | (random() & 0x7FFF)) : 0;
            }
            sprites.push_back(texels);
        }
        for (int i = 0; i < kSprites; ++i)
            placed.push_back({int(random() % (kWidth - 16)), int(random() % (kHeight - 16)),
                              int(random() % kSpriteTextures), i % 2 == 1});
        for (int i = 0; i < kPolygons; ++i) {
            // The position leaves room for the 40-pixel extent: x is at most 599, so the right
            // edge reaches 639 at most and nothing is clipped.
            Polygon p{float(random() % (kWidth - 40)), float(random() % (kHeight - 40)), {}};
            for (uint32_t& c : p.colors) c = 0xFF000000 | (random() & 0xFFFFFF);
            polygons.push_back(p);
        }
    }
};

// Returns the lowest average frame time of the runs, in seconds, since other load on the host can
// only lengthen a run. The body runs before the time test, so a run has at least one frame and the
// division is never by zero, even when one frame outlasts the run's share.
template <class Draw>
double BestSeconds(Draw draw) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        int frames = 0;
        auto start = std::chrono::steady_clock::now();
        double elapsed = 0;
        do {
            draw();
            ++frames;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < kSeconds / kRuns);
        best = std::min(best, elapsed / frames);
    }
    return best;
}

class DeviceFrame {
public:
    explicit DeviceFrame(const Scene& scene) : scene(scene) {
        system = new gfx::GraphicsSystem({gfx::HeadlessAdapter()});
        gfx::PresentSettings settings;
        settings.backBufferWidth = kWidth;
        settings.backBufferHeight = kHeight;
        settings.backBufferFormat = gfx::kFormatX8R8G8B8;
        system->CreateDevice(0, gfx::kDeviceHardware, &sink, gfx::kCreateSoftwareVertexProcessing,
                             settings, &device);
        device->SetState(gfx::kStateCullMode, gfx::kCullNone);
        // With these blend factors a hole (alpha 0) keeps what is beneath, an opaque texel
        // replaces it, and a diffuse alpha of 0x80 mixes about half of each. This corresponds to
        // pixman's OVER.
        device->SetState(gfx::kStateAlphaBlendEnable, 1);
        device->SetState(gfx::kStateSourceBlend, gfx::kBlendSourceAlpha);
        device->SetState(gfx::kStateDestinationBlend, gfx::kBlendInverseSourceAlpha);
        device->SetState(gfx::kStateSpecularEnable, 1);
        for (const auto& texels : scene.screens) screens.push_back(Make(512, 256, texels));
        for (const auto& texels : scene.sprites) sprites.push_back(Make(16, 16, texels));
    }
    ~DeviceFrame() {
        // Textures go before the device that made them, and the device before its system. The sink
        // is a member, so it is destroyed only after this body has released the device that was
        // given its address.
        for (gfx::Texture* t : screens) t->Release();
        for (gfx::Texture* t : sprites) t->Release();
        device->Release();
        system->Release();
    }

    void DrawTexturedPart() {
        device->Clear(0x000000);
        device->BeginScene();
        for (int s = 0; s < kScreens; ++s) {
            // Alternately darkened and brightened, as colour offsets do.
            uint32_t diffuse = s % 2 ? 0xFFE0C0A0 : 0xFFFFFFFF, specular = s % 2 ? 0 : 0x00102030;
            device->SetTexture(screens[s]);
            // The texture coordinates stop at 0.625 and 0.875, the edge of the filled 320 x 224
            // part, so the empty margin of the texture is not stretched onto the screen.
            Quad(0, 0, kWidth, kHeight, diffuse, specular, 320.0f / 512, 224.0f / 256);
        }
        for (const Scene::Sprite& sprite : scene.placed) {
            device->SetTexture(sprites[sprite.texture]);
            // The quad is as large as the texture, so texels map one to one. Half alpha comes from
            // the diffuse colour's top byte, 0x80.
            Quad(float(sprite.x), float(sprite.y), float(sprite.x + 16), float(sprite.y + 16),
                 sprite.isBlended ? 0x80FFFFFF : 0xFFFFFFFF, 0, 1, 1);
        }
        device->EndScene();
    }

    // Clears nothing: it draws over what DrawTexturedPart left, so it has to come second in a
    // whole frame.
    void DrawPolygons() {
        device->BeginScene();
        // Without this the last sprite's texture would still be set; the polygons take their
        // colour from the vertices alone.
        device->SetTexture(nullptr);
        for (const Scene::Polygon& p : scene.polygons) {
            gfx::Vertex v[4] = {{p.x, p.y, 0.5f, 1, p.colors[0], 0, 0, 0},
                                {p.x + 40, p.y + 5, 0.5f, 1, p.colors[1], 0, 0, 0},
                                {p.x + 35, p.y + 40, 0.5f, 1, p.colors[2], 0, 0, 0},
                                {p.x + 3, p.y + 36, 0.5f, 1, p.colors[3], 0, 0, 0}};
            device->DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, v, gfx::kVertexStride);
        }
        device->EndScene();
    }

private:
    // Copies the texels in one run, which relies on locked rows lying exactly w texels apart. The
    // caller owns the returned reference and the destructor releases it.
    gfx::Texture* Make(uint32_t w, uint32_t h, const std::vector<uint16_t>& texels) {
        gfx::Texture* texture = nullptr;
        device->CreateTexture(w, h, 1, 0, gfx::kFormatA1R5G5B5, gfx::kPoolManaged, &texture);
        gfx::LockedRect locked;
        texture->Lock(&locked);
        std::copy(texels.begin(), texels.end(), static_cast<uint16_t*>(locked.bits));
        texture->Unlock();
        return texture;
    }
    // Draws the rectangle as a fan of two triangles sharing the diagonal from the first corner to
    // the third; u and v are the texture coordinates at the bottom right corner.
    void Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, uint32_t specular, float u, float v) {
        gfx::Vertex quad[4] = {{x0, y0, 0.5f, 1, diffuse, specular, 0, 0},
                               {x1, y0, 0.5f, 1, diffuse, specular, u, 0},
                               {x1, y1, 0.5f, 1, diffuse, specular, u, v},
                               {x0, y1, 0.5f, 1, diffuse, specular, 0, v}};
        device->DrawFromMemory(gfx::kPrimitiveTriangleFan, 2, quad, gfx::kVertexStride);
    }

    const Scene& scene;
    gfx::HeadlessFrameSink sink;
    gfx::GraphicsSystem* system = nullptr;
    gfx::Device* device = nullptr;
    std::vector<gfx::Texture*> screens, sprites;
};

class PixmanFrame {
public:
    explicit PixmanFrame(Scene& scene) : scene(scene), target(kWidth * kHeight) {
        // The image draws into target's memory without owning it, so target must keep its size and
        // outlive the image. The stride is in bytes: 640 * 4 = 2560.
        destination = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
        for (auto& texels : scene.screens) {
            pixman_image_t* image = pixman_image_create_bits(PIXMAN_a1r5g5b5, 512, 256,
                                                             reinterpret_cast<uint32_t*>(texels.data()), 512 * 2);
            // Destination pixel (x, y) reads source (x / 2, y * 224 / 480).
            pixman_transform_t transform;
            // pixman transforms map destination to source, so the scales are below 1 for an
            // enlargement. The centre of the last pixel, (639.5, 479.5), lands near (319.75,
            // 223.77), still inside the picture.
            pixman_transform_init_scale(&transform, pixman_double_to_fixed(320.0 / kWidth),
                                        pixman_double_to_fixed(224.0 / kHeight));
            pixman_image_set_transform(image, &transform);
            pixman_image_set_filter(image, PIXMAN_FILTER_NEAREST, nullptr, 0);
            screens.push_back(image);
        }
        for (auto& texels : scene.sprites)
            sprites.push_back(pixman_image_create_bits(PIXMAN_a1r5g5b5, 16, 16,
                                                       reinterpret_cast<uint32_t*>(texels.data()), 16 * 2));
        // pixman colours have 16 bits a channel; 0x8080 is 0x80 widened, the same half alpha the
        // device takes from its diffuse colour. As a mask only the alpha counts.
        pixman_color_t half = {0, 0, 0, 0x8080};
        halfAlpha = pixman_image_create_solid_fill(&half);
    }
    ~PixmanFrame() {
        for (pixman_image_t* image : screens) pixman_image_unref(image);
        for (pixman_image_t* image : sprites) pixman_image_unref(image);
        pixman_image_unref(halfAlpha);
        pixman_image_unref(destination);
    }

    void Draw() {
        pixman_color_t black = {0, 0, 0, 0xFFFF};
        pixman_rectangle16_t all = {0, 0, kWidth, kHeight};
        pixman_image_fill_rectangles(PIXMAN_OP_SRC, destination, &black, 1, &all);
        for (pixman_image_t* screen : screens)
            pixman_image_composite32(PIXMAN_OP_OVER, screen, nullptr, destination, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        // Sprites overlap, so they are drawn in the scene's order, as the device does. A null mask
        // leaves the source's own alpha in charge.
        for (const Scene::Sprite& sprite : scene.placed)
            pixman_image_composite32(PIXMAN_OP_OVER, sprites[sprite.texture], sprite.isBlended ? halfAlpha : nullptr,
                                     destination, 0, 0, 0, 0, sprite.x, sprite.y, 16, 16);
    }

private:
    // Not const, because pixman takes a writable pointer to the texels, though the scene's images
    // serve only as sources here.
    Scene& scene;
    std::vector<uint32_t> target;
    pixman_image_t* destination;
    pixman_image_t* halfAlpha;
    std::vector<pixman_image_t*> screens, sprites;
};

}  // namespace

int main() {
    Scene scene;
    DeviceFrame ours(scene);
    PixmanFrame pixman(scene);

    double textured = BestSeconds([&] { ours.DrawTexturedPart(); });
    double whole = BestSeconds([&] {
        ours.DrawTexturedPart();
        ours.DrawPolygons();
    });
    double baseline = BestSeconds([&] { pixman.Draw(); });

    // Pixels written per frame: the clear, the five screens, the sprites and the polygons.
    double texturedPixels = double(kWidth) * kHeight * (1 + kScreens) + double(kSprites) * 16 * 16;
    // An estimate from a 37 x 36 box, 1,332 pixels a polygon, near the 1,282.5 its corners
    // enclose; 300 polygons give 399,600. The textured part counts whole rectangles, holes
    // included: 1,843,200 + 512,000 = 2,355,200.
    double polygonPixels = double(kPolygons) * 37 * 36;
    std::printf("gfx-frame: 640x480, clear + %d full-screen quads + %d 16x16 sprites (half blended)"
                " + %d Gouraud polygons\n",
                kScreens, kSprites, kPolygons);
    std::printf("  device, whole frame      %8.3f ms/frame  %7.1f Mpixel/s\n", whole * 1e3,
                (texturedPixels + polygonPixels) / whole / 1e6);
    std::printf("  device, textured part    %8.3f ms/frame  %7.1f Mpixel/s\n", textured * 1e3,
                texturedPixels / textured / 1e6);
    std::printf("  pixman, textured part    %8.3f ms/frame  %7.1f Mpixel/s\n", baseline * 1e3,
                texturedPixels / baseline / 1e6);
    // Above 1 means the device is faster: 10 ms for pixman against 5 ms for the device prints
    // 2.00.
    std::printf("  ratio (pixman time / device time, textured part): %.2f (goal: at least 1.00)\n",
                baseline / textured);
    return 0;
}
