#pragma once

#include <cstdint>
#include <string>

// The plain values of the software graphics device: result codes, pixel formats, the one
// vertex layout, rectangles and the state names the drawing code sets.
namespace gfx {

// Results are 32-bit codes: 0 is success, a set top bit is a failure. The numbers are the ones
// the display code reports and compares, so they are fixed.
using Result = int32_t;
constexpr Result kOk = 0;
constexpr Result kFail = int32_t(0x80004005);
constexpr Result kOutOfMemory = int32_t(0x8007000E);
constexpr Result kOutOfVideoMemory = int32_t(0x8876017C);
constexpr Result kDeviceLost = int32_t(0x88760868);
constexpr Result kDeviceNotReset = int32_t(0x88760869);
constexpr Result kNotAvailable = int32_t(0x8876086A);
constexpr Result kInvalidCall = int32_t(0x8876086C);
constexpr bool Failed(Result result) { return result < 0; }

// Pixel formats, numbered as the display code's mode lists and format checks number them.
enum Format : uint32_t {
    kFormatUnknown = 0,
    kFormatR8G8B8 = 20,
    kFormatA8R8G8B8 = 21,
    kFormatX8R8G8B8 = 22,
    kFormatR5G6B5 = 23,
    kFormatX1R5G5B5 = 24,
    kFormatA1R5G5B5 = 25,
};
// Bits per pixel of a display format: 32 for the three 8-bit-per-channel formats, else 16.
constexpr int FormatBits(Format format) {
    return format >= kFormatR8G8B8 && format <= kFormatX8R8G8B8 ? 32 : 16;
}

enum DeviceType : uint32_t { kDeviceHardware = 1, kDeviceReference = 2 };

enum Pool : uint32_t { kPoolDefault = 0, kPoolManaged = 1 };

// Usage flags of a texture.
constexpr uint32_t kUsageRenderTarget = 0x1;

// Device creation flags (behaviour); stored, the software device works the same with all.
constexpr uint32_t kCreateMultithreaded = 0x4;
constexpr uint32_t kCreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kCreateHardwareVertexProcessing = 0x40;
constexpr uint32_t kCreatePureDevice = 0x10;
constexpr uint32_t kCreateMixedVertexProcessing = 0x80;

// Capability bits.
constexpr uint32_t kCapsCanRenderWindowed = 0x80000;      // DeviceCaps::caps2
constexpr uint32_t kCapsHardwareTransformLight = 0x10000; // DeviceCaps::deviceCaps
constexpr uint32_t kCapsPureDevice = 0x100000;            // DeviceCaps::deviceCaps

struct DeviceCaps {
    DeviceType type = kDeviceHardware;
    uint32_t caps2 = 0;
    uint32_t deviceCaps = 0;
    uint32_t maxTextureWidth = 2048;
    uint32_t maxTextureHeight = 2048;
};

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    Format format = kFormatUnknown;
    bool operator==(const DisplayMode&) const = default;
};

struct AdapterIdentifier {
    std::string description;
};

// 0 is no multisampling; 2 to 16 are sample counts (1 does not exist).
using MultiSampleType = uint32_t;

constexpr uint32_t kSwapEffectDiscard = 1;
constexpr uint32_t kPresentIntervalImmediate = 0x80000000;

class FrameSink;

struct PresentSettings {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    Format backBufferFormat = kFormatUnknown;
    uint32_t backBufferCount = 1;
    MultiSampleType multiSampleType = 0;
    uint32_t swapEffect = kSwapEffectDiscard;
    FrameSink* deviceWindow = nullptr;  // where Present shows the back buffer
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    Format autoDepthStencilFormat = kFormatUnknown;
    uint32_t presentationInterval = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct SurfaceDesc {
    Format format = kFormatUnknown;
    uint32_t usage = 0;
    Pool pool = kPoolDefault;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct LockedRect {
    int32_t pitch = 0;  // bytes from one row to the next
    void* bits = nullptr;
};

// The one vertex layout: a position already in target pixels with its reciprocal w, a
// diffuse and a specular colour (0xAARRGGBB) and one texture coordinate pair. 32 bytes.
struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    uint32_t specular;
    float u, v;
};
static_assert(sizeof(Vertex) == 32);
constexpr uint32_t kVertexFormat = 0x1C4;  // the code of the layout above
constexpr uint32_t kVertexStride = sizeof(Vertex);

enum PrimitiveType : uint32_t { kPrimitiveLineList = 2, kPrimitiveTriangleFan = 6 };

// Render states. Values a state accepts are listed beside it; any other value is refused.
enum RenderState : uint32_t {
    kStateCullMode,          // kCullNone, kCullClockwise, kCullCounterClockwise
    kStateClipping,          // any (vertices are always scissored to the target)
    kStateAlphaBlendEnable,  // 0 or 1
    kStateSourceBlend,       // kBlend*
    kStateDestinationBlend,  // kBlend*
    kStateDitherEnable,      // any (no dithering is done)
    kStateZEnable,           // 0 only: there is no depth buffer
    kStateLighting,          // any (pre-transformed vertices are never lit)
    kStateSpecularEnable,    // 0 or 1
    kStateShadeMode,         // kShadeGouraud only
    kRenderStateCount,
};
enum : uint32_t { kCullNone = 1, kCullClockwise = 2, kCullCounterClockwise = 3 };
enum : uint32_t {
    kBlendZero = 1,
    kBlendOne = 2,
    kBlendSourceAlpha = 5,
    kBlendInverseSourceAlpha = 6,
};
enum : uint32_t { kShadeGouraud = 2 };

// States of the one texture stage.
enum StageState : uint32_t {
    kStageColorOp,    // kOpModulate
    kStageColorArg1,  // kArgTexture or kArgDiffuse
    kStageColorArg2,
    kStageAlphaOp,    // kOpModulate
    kStageAlphaArg1,
    kStageAlphaArg2,
    kStageAddressU,   // kAddressClamp
    kStageAddressV,
    kStageMagFilter,  // kFilterPoint
    kStageMinFilter,  // kFilterPoint
    kStageMipFilter,  // kFilterNone or kFilterPoint (textures have one level)
    kStageStateCount,
};
enum : uint32_t { kOpModulate = 4 };
enum : uint32_t { kArgDiffuse = 0, kArgCurrent = 1, kArgTexture = 2 };
enum : uint32_t { kAddressClamp = 3 };
enum : uint32_t { kFilterNone = 0, kFilterPoint = 1 };

}  // namespace gfx
