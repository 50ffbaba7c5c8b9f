/*
 * Reference counts, pixel storage and CPU locking for textures and vertex buffers. Both hold a
 * device reference from construction to destruction, and default-pool ones are also counted in the
 * device while they live. Lock hands out a raw pointer into the object's own memory, so Unlock has
 * only a flag to clear.
 */
#include "platform/graphics/resources.h"

#include "platform/graphics/device.h"

namespace gfx {

uint32_t RefCounted::AddRef() { return ++references; }

uint32_t RefCounted::Release() {
    // The count is copied out first because the object, and its counter with it, is gone after the
    // delete.
    uint32_t left = --references;
    if (left == 0) delete this;
    return left;
}

Surface::Surface(RefCounted& container, const SurfaceDesc& desc, bool isWide)
    : container(container), desc(desc), isWide(isWide) {
    size_t count = size_t(desc.width) * desc.height;
    if (isWide) wide.assign(count, 0);
    else narrow.assign(count, 0);
}

Texture* Surface::Owner() { return dynamic_cast<Texture*>(&container); }

Texture::Texture(Device& device, const SurfaceDesc& desc)
    : device(device), level(*this, desc, false) {
    device.AddRef();
    if (desc.pool == kPoolDefault) ++device.liveDefaultResources;
}

Texture::~Texture() {
    // The device reference goes last: it may be the one keeping the device alive, and the lines
    // above still use the device.
    device.Forget(this);
    if (level.Desc().pool == kPoolDefault) --device.liveDefaultResources;
    device.Release();
}

Result Texture::GetSurface(Surface** surface) {
    if (!surface) return kInvalidCall;
    // The surface's Release goes to this texture, so the caller gives this reference back through
    // either object.
    AddRef();
    *surface = &level;
    return kOk;
}

Result Texture::Lock(LockedRect* locked, const Rect* rect) {
    if (!locked || isLocked || (level.Desc().usage & kUsageRenderTarget))
        return kInvalidCall;
    Rect whole{0, 0, level.Width(), level.Height()};
    Rect r = rect ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom ||
        r.left >= r.right || r.top >= r.bottom)
        return kInvalidCall;
    isLocked = true;
    locked->pitch = level.Pitch();
    // On a level 64 texels wide, a rect at left 3, top 2 starts at texel 2 * 64 + 3 = 131, while
    // the pitch stays 128 bytes.
    locked->bits = level.Row16(r.top) + r.left;
    return kOk;
}

Result Texture::Unlock() {
    if (!isLocked) return kInvalidCall;
    isLocked = false;
    return kOk;
}

VertexBuffer::VertexBuffer(Device& device, uint32_t length, Pool pool)
    : device(device), bytes(length, 0), pool(pool) {
    device.AddRef();
    if (pool == kPoolDefault) ++device.liveDefaultResources;
}

VertexBuffer::~VertexBuffer() {
    device.Forget(this);
    if (pool == kPoolDefault) --device.liveDefaultResources;
    device.Release();
}

Result VertexBuffer::Lock(uint32_t offset, uint32_t length, void** data, uint32_t) {
    if (!data || isLocked || offset > bytes.size()) return kInvalidCall;
    // With 100 bytes and offset 40, length 0 becomes 60, and 61 is refused below. The offset check
    // above keeps both subtractions from wrapping.
    if (length == 0) length = uint32_t(bytes.size()) - offset;
    if (length > bytes.size() - offset) return kInvalidCall;
    isLocked = true;
    *data = bytes.data() + offset;
    return kOk;
}

Result VertexBuffer::Unlock() {
    if (!isLocked) return kInvalidCall;
    isLocked = false;
    return kOk;
}

}  // namespace gfx
