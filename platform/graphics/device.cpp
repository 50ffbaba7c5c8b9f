/*
 * Implements a drawing device as a checked state machine in front of the rasterizer. Setters
 * validate a value and store it; Draw gathers the stored target, viewport, texture and blend
 * states into a DrawState and feeds the rasterizer one triangle or line at a time. Drawing needs
 * an open scene, and the condition field decides whether pixels are really touched. Bound
 * textures, vertex buffers and targets are borrowed pointers, which the Forget methods clear when
 * a resource goes away.
 */
#include "platform/graphics/device.h"

#include "platform/graphics/frame_sink.h"
#include "platform/graphics/rasterizer.h"

#include <algorithm>
#include <cstring>

namespace gfx {
namespace {

constexpr uint32_t kLargestBackBuffer = 8192;

// Both sides must lie in 1 to 8192 and no automatic depth buffer may be asked for. Reset refuses
// settings that fail this, while the constructor, which cannot return a result, clamps the size
// instead.
bool IsUsableBackBuffer(const PresentSettings& parameters) {
    return parameters.backBufferWidth >= 1 && parameters.backBufferHeight >= 1 &&
           parameters.backBufferWidth <= kLargestBackBuffer &&
           parameters.backBufferHeight <= kLargestBackBuffer && !parameters.enableAutoDepthStencil;
}

// The listed states take only the values named here. Any other state below kRenderStateCount takes
// any value, which is then just kept for GetState, as with kStateLighting.
bool IsAccepted(RenderState state, uint32_t value) {
    switch (state) {
    case kStateCullMode: return value >= kCullNone && value <= kCullCounterClockwise;
    case kStateAlphaBlendEnable:
    case kStateSpecularEnable: return value <= 1;
    case kStateSourceBlend:
    case kStateDestinationBlend:
        return value == kBlendZero || value == kBlendOne || value == kBlendSourceAlpha ||
               value == kBlendInverseSourceAlpha;
    case kStateZEnable: return value == 0;
    case kStateShadeMode: return value == kShadeGouraud;
    default: return state < kRenderStateCount;
    }
}

bool IsAccepted(StageState state, uint32_t value) {
    switch (state) {
    case kStageColorOp:
    case kStageAlphaOp: return value == kOpModulate;
    case kStageColorArg1:
    case kStageColorArg2:
    case kStageAlphaArg1:
    case kStageAlphaArg2: return value == kArgDiffuse || value == kArgCurrent || value == kArgTexture;
    case kStageAddressU:
    case kStageAddressV: return value == kAddressClamp;
    case kStageMagFilter:
    case kStageMinFilter: return value == kFilterPoint;
    case kStageMipFilter: return value == kFilterNone || value == kFilterPoint;
    default: return false;
    }
}

}  // namespace

Device::Device(const PresentSettings& parameters, DeviceType type, uint32_t behaviour,
               const DeviceCaps& caps)
    : parameters(parameters), type(type), behaviour(behaviour), caps(caps),
      rasterizer(std::make_unique<Rasterizer>()) {
    // A width of 0 becomes 1 and 9000 becomes 8192. The corrected size goes into the member, not
    // the parameter of the same name, because ResetStates sizes the back buffer from the member.
    if (!IsUsableBackBuffer(parameters)) {
        this->parameters.backBufferWidth = std::clamp<uint32_t>(parameters.backBufferWidth, 1, kLargestBackBuffer);
        this->parameters.backBufferHeight = std::clamp<uint32_t>(parameters.backBufferHeight, 1, kLargestBackBuffer);
    }
    ResetStates();
}

// Defined here, where Rasterizer is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
Device::~Device() = default;

// Builds the back buffer from the parameters member, so that must be final before the call. The
// condition is left alone: Reset sets it afterwards.
void Device::ResetStates() {
    SurfaceDesc desc{parameters.backBufferFormat, kUsageRenderTarget, kPoolDefault,
                     parameters.backBufferWidth, parameters.backBufferHeight};
    backBuffer = std::make_unique<Surface>(*this, desc, true);
    // The assignment above destroyed the former back buffer, so the target must be pointed at the
    // new one even if it was the back buffer before.
    renderTarget = backBuffer.get();
    renderTargetTexture = nullptr;
    viewport = {0, 0, desc.width, desc.height, 0.0f, 1.0f};
    isInScene = false;
    renderStates.fill(0);
    renderStates[kStateCullMode] = kCullCounterClockwise;
    renderStates[kStateClipping] = 1;
    renderStates[kStateSourceBlend] = kBlendOne;
    renderStates[kStateDestinationBlend] = kBlendZero;
    renderStates[kStateLighting] = 1;
    renderStates[kStateShadeMode] = kShadeGouraud;
    stageStates[kStageColorOp] = kOpModulate;
    stageStates[kStageColorArg1] = kArgTexture;
    stageStates[kStageColorArg2] = kArgCurrent;
    stageStates[kStageAlphaOp] = kOpModulate;
    stageStates[kStageAlphaArg1] = kArgTexture;
    stageStates[kStageAlphaArg2] = kArgCurrent;
    stageStates[kStageAddressU] = kAddressClamp;
    stageStates[kStageAddressV] = kAddressClamp;
    stageStates[kStageMagFilter] = kFilterPoint;
    stageStates[kStageMinFilter] = kFilterPoint;
    stageStates[kStageMipFilter] = kFilterNone;
    texture = nullptr;
    streamSource = nullptr;
    streamStride = 0;
}

Result Device::TestLoss() const {
    switch (condition) {
    case Condition::kLost: return kDeviceLost;
    case Condition::kRestorable: return kDeviceNotReset;
    default: return kOk;
    }
}

Result Device::Reset(const PresentSettings& newParameters) {
    // A lost device has to pass through MakeRestorable first; until then Reset changes nothing.
    if (condition == Condition::kLost) return kDeviceLost;
    // Failing here also takes an operational device out of service: Present then answers
    // kDeviceLost and drawing has no effect until a Reset succeeds.
    if (liveDefaultResources > 0 || !IsUsableBackBuffer(newParameters)) {
        condition = Condition::kRestorable;  // a failed reset leaves the device to be reset
        return kInvalidCall;
    }
    FrameSink* window = parameters.deviceWindow;
    parameters = newParameters;
    if (!parameters.deviceWindow) parameters.deviceWindow = window;  // null keeps the window
    ResetStates();
    condition = Condition::kOperational;
    return kOk;
}

// Both the lost and the restorable condition answer kDeviceLost here; TestLoss is what tells them
// apart. Without a window the call still succeeds and shows nothing.
Result Device::Present() {
    if (condition != Condition::kOperational) return kDeviceLost;
    if (parameters.deviceWindow)
        parameters.deviceWindow->ShowFrame(backBuffer->Row32(0), backBuffer->Width(), backBuffer->Height());
    return kOk;
}

void Device::Lose() { condition = Condition::kLost; }

void Device::MakeRestorable() {
    if (condition == Condition::kLost) condition = Condition::kRestorable;
}

Result Device::Clear(uint32_t color) {
    if (condition != Condition::kOperational) return kOk;
    // The rectangle is given by its edges, not its size: a viewport at x 10 with width 20 fills
    // from 10 to 30. Pixels of the target outside the viewport keep their value.
    rasterizer->FillRect(*renderTarget,
                         {int32_t(viewport.x), int32_t(viewport.y), int32_t(viewport.x + viewport.width),
                          int32_t(viewport.y + viewport.height)},
                         color);
    return kOk;
}

Result Device::BeginScene() {
    if (isInScene) return kInvalidCall;
    isInScene = true;
    return kOk;
}

Result Device::EndScene() {
    if (!isInScene) return kInvalidCall;
    isInScene = false;
    return kOk;
}

Result Device::SetViewport(const Viewport& newViewport) {
    // The sums are made in 64 bits so that they cannot wrap. With x 4294967295 and width 2, a
    // 32-bit sum would be 1 and pass; here it is 4294967297 and is refused. A viewport that ends
    // exactly at the target's edge is accepted.
    if (uint64_t(newViewport.x) + newViewport.width > uint64_t(renderTarget->Width()) ||
        uint64_t(newViewport.y) + newViewport.height > uint64_t(renderTarget->Height()))
        return kInvalidCall;
    viewport = newViewport;
    return kOk;
}

Result Device::GetViewport(Viewport* out) const {
    if (!out) return kInvalidCall;
    *out = viewport;
    return kOk;
}

Result Device::GetRenderTarget(Surface** surface) {
    if (!surface) return kInvalidCall;
    // The reference is taken on behalf of the caller, who has to release it.
    renderTarget->AddRef();
    *surface = renderTarget;
    return kOk;
}

Result Device::SetRenderTarget(Surface* surface, Surface* depth) {
    if (!surface || depth) return kInvalidCall;
    Texture* owner = nullptr;
    // The back buffer is recognised by its address and has no owning texture. Any other surface
    // must be a render target belonging to a texture of this device, since Forget finds a vanished
    // target through that owner. All checks come before the first assignment, so a refused call
    // keeps the old target and viewport.
    if (surface != backBuffer.get()) {
        if (!(surface->Desc().usage & kUsageRenderTarget)) return kInvalidCall;
        owner = surface->Owner();
        if (!owner || &owner->device != this) return kInvalidCall;
    }
    renderTarget = surface;
    renderTargetTexture = owner;
    viewport = {0, 0, uint32_t(surface->Width()), uint32_t(surface->Height()), 0.0f, 1.0f};
    return kOk;
}

Result Device::SetState(RenderState state, uint32_t value) {
    // The range test comes first and also protects the array index below.
    if (state >= kRenderStateCount || !IsAccepted(state, value)) return kInvalidCall;
    renderStates[state] = value;
    return kOk;
}

Result Device::GetState(RenderState state, uint32_t* value) const {
    if (state >= kRenderStateCount || !value) return kInvalidCall;
    *value = renderStates[state];
    return kOk;
}

Result Device::SetStageState(StageState state, uint32_t value) {
    if (state >= kStageStateCount || !IsAccepted(state, value)) return kInvalidCall;
    stageStates[state] = value;
    return kOk;
}

Result Device::SetTexture(Texture* newTexture) {
    if ((newTexture && &newTexture->device != this)) return kInvalidCall;
    texture = newTexture;
    return kOk;
}

Result Device::SetVertexFormat(uint32_t format) { return format == kVertexFormat ? kOk : kInvalidCall; }

Result Device::SetVertexSource(VertexBuffer* buffer, uint32_t stride) {
    // A null buffer unbinds the source whatever the stride; DrawFromStream then refuses until a
    // buffer is set again.
    if ((buffer && (&buffer->device != this || stride != kVertexStride)))
        return kInvalidCall;
    streamSource = buffer;
    streamStride = stride;
    return kOk;
}

Result Device::DrawFromStream(PrimitiveType primitive, uint32_t start, uint32_t count) {
    if (!streamSource) return kInvalidCall;
    size_t offset = size_t(start) * streamStride;
    // A start just past the last vertex gives an offset equal to the length and passes, but leaves
    // 0 bytes, so Draw refuses it.
    if (offset > streamSource->Length()) return kInvalidCall;
    return Draw(primitive, count, streamSource->Data() + offset, streamSource->Length() - offset,
                streamStride);
}

Result Device::DrawFromMemory(PrimitiveType primitive, uint32_t count, const void* vertices,
                               uint32_t stride) {
    if (!vertices || stride != kVertexStride) return kInvalidCall;
    // The size of the caller's memory is unknown, so the amount needed is passed as the amount
    // available and Draw's size check cannot fail for fans and lines. The caller must really
    // supply that many vertices.
    size_t needed = primitive == kPrimitiveTriangleFan ? size_t(count) + 2 : size_t(count) * 2;
    return Draw(primitive, count, static_cast<const uint8_t*>(vertices), needed * stride, stride);
}

Result Device::Draw(PrimitiveType primitive, uint32_t count, const uint8_t* bytes, size_t available,
                    uint32_t stride) {
    if (!isInScene || count == 0) return kInvalidCall;
    if (primitive != kPrimitiveTriangleFan && primitive != kPrimitiveLineList) return kInvalidCall;
    // A fan shares its first vertex and one edge between neighbours, so 3 triangles need 5
    // vertices; 3 separate lines need 6.
    size_t needed = primitive == kPrimitiveTriangleFan ? size_t(count) + 2 : size_t(count) * 2;
    if (needed * stride > available) return kInvalidCall;
    // Tested after the arguments, so a wrong call is still reported while the device is lost, and
    // a correct one succeeds without drawing.
    if (condition != Condition::kOperational) return kOk;

    DrawState state;
    state.target = renderTarget;
    state.scissor = {int32_t(viewport.x), int32_t(viewport.y),
                     std::min(int32_t(viewport.x + viewport.width), renderTarget->Width()),
                     std::min(int32_t(viewport.y + viewport.height), renderTarget->Height())};
    // A texture cannot be read while it is the target it is drawn into; it reads white.
    state.texture = texture && &texture->Level() != renderTarget ? &texture->Level() : nullptr;
    state.cullMode = renderStates[kStateCullMode];
    state.isBlendEnabled = renderStates[kStateAlphaBlendEnable] != 0;
    state.sourceBlend = renderStates[kStateSourceBlend];
    state.destinationBlend = renderStates[kStateDestinationBlend];
    state.isSpecularEnabled = renderStates[kStateSpecularEnable] != 0;

    // Copying avoids reading a Vertex through a byte pointer that may not be aligned for it.
    auto vertex = [&](size_t i) {
        Vertex v;
        std::memcpy(&v, bytes + i * stride, sizeof v);
        return v;
    };
    // Each step reuses the last vertex: a count of 3 draws vertices (0,1,2), (0,2,3) and (0,3,4).
    if (primitive == kPrimitiveTriangleFan) {
        Vertex first = vertex(0), previous = vertex(1);
        for (uint32_t i = 0; i < count; ++i) {
            Vertex next = vertex(i + 2);
            rasterizer->DrawTriangle(state, first, previous, next);
            previous = next;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) rasterizer->DrawLine(state, vertex(2 * i), vertex(2 * i + 1));
    }
    return kOk;
}

void Device::SetCursorPosition(int x, int y, uint32_t) {
    cursorX = x;
    cursorY = y;
}

void Device::SetFastPathsEnabled(bool isEnabled) { rasterizer->SetFastPathsEnabled(isEnabled); }

Result Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             Format format, Pool pool, Texture** out) {
    if (!out) return kInvalidCall;
    *out = nullptr;
    bool isRenderTarget = usage & kUsageRenderTarget;
    // The output is already null at this point, so every refusal below leaves the caller with a
    // null pointer rather than an old one.
    if (width < 1 || height < 1 || width > caps.maxTextureWidth || height > caps.maxTextureHeight ||
        levels != 1 || (usage & ~kUsageRenderTarget) || (isRenderTarget && pool != kPoolDefault))
        return kInvalidCall;
    if (format != kFormatA1R5G5B5 && format != kFormatR5G6B5) return kInvalidCall;
    if (isRenderTarget && format != kFormatR5G6B5) return kInvalidCall;
    *out = new Texture(*this, {format, usage, pool, width, height});
    return kOk;
}

Result Device::CreateVertexBuffer(uint32_t length, uint32_t, uint32_t format, Pool pool,
                                  VertexBuffer** out) {
    if (!out) return kInvalidCall;
    *out = nullptr;
    // The length need not be a whole number of vertices; Draw checks the bytes a call needs
    // against what is left.
    if (length == 0 || (format != 0 && format != kVertexFormat)) return kInvalidCall;
    *out = new VertexBuffer(*this, length, pool);
    return kOk;
}

// A texture can be bound for reading and own the target at once, so both roles are checked. Losing
// the target falls back to the back buffer, and the viewport is reset with it because the old one
// may not fit.
void Device::Forget(Texture* gone) {
    if (texture == gone) texture = nullptr;
    if (renderTargetTexture == gone) {
        renderTarget = backBuffer.get();
        renderTargetTexture = nullptr;
        viewport = {0, 0, uint32_t(backBuffer->Width()), uint32_t(backBuffer->Height()), 0.0f, 1.0f};
    }
}

void Device::Forget(VertexBuffer* gone) {
    if (streamSource == gone) streamSource = nullptr;
}

}  // namespace gfx
