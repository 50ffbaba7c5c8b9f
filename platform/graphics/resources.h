#pragma once

#include "platform/graphics/graphics_types.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace gfx {

class Device;
class Texture;

// An object shared by reference count: it is created with one reference and deleted when
// Release brings the count to 0. AddRef and Release return the count after the change.
class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    uint32_t AddRef();
    uint32_t Release();

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<uint32_t> references{1};
};

// A 2-D array of pixels: a texture's level or the device's back buffer. Surfaces of the
// 16-bit formats hold 16-bit pixels, rows exactly two bytes per pixel apart; the back buffer
// holds 0x00RRGGBB pixels whatever format it was asked in. A surface has no count of its own:
// AddRef and Release count references to its container (the texture or the device).
class Surface {
public:
    Surface(RefCounted& container, const SurfaceDesc& desc, bool isWide);

    uint32_t AddRef() { return container.AddRef(); }
    uint32_t Release() { return container.Release(); }
    // The texture this surface is the level of; null for the back buffer.
    Texture* Owner();

    // For the device's own drawing.
    const SurfaceDesc& Desc() const { return desc; }
    int Width() const { return int(desc.width); }
    int Height() const { return int(desc.height); }
    bool IsWide() const { return isWide; }
    uint16_t* Row16(int y) { return narrow.data() + size_t(y) * desc.width; }
    const uint16_t* Row16(int y) const { return narrow.data() + size_t(y) * desc.width; }
    uint32_t* Row32(int y) { return wide.data() + size_t(y) * desc.width; }
    const uint32_t* Row32(int y) const { return wide.data() + size_t(y) * desc.width; }
    int32_t Pitch() const { return int32_t(desc.width * (isWide ? 4 : 2)); }
    void* Bits() { return isWide ? static_cast<void*>(wide.data()) : narrow.data(); }
    bool IsRenderTarget() const { return isWide || desc.format == kFormatR5G6B5; }

private:
    RefCounted& container;
    SurfaceDesc desc;
    bool isWide;
    std::vector<uint16_t> narrow;
    std::vector<uint32_t> wide;
};

// A texture of one level in A1R5G5B5 (managed pool) or R5G6B5 (render target, default pool).
// A new texture's texels are all 0. The texture holds a reference to its device.
class Texture : public RefCounted {
public:
    // Format, usage, pool and size of the one level.
    const SurfaceDesc& Desc() const { return level.Desc(); }
    // The level's surface, with a reference added to the texture.
    Result GetSurface(Surface** surface);
    // Locks the texels (all, or the part given by rect) for the CPU: bits points at the
    // rectangle's first texel, pitch is two bytes per texel of the whole width. Locks do not
    // nest; render targets cannot be locked.
    Result Lock(LockedRect* locked, const Rect* rect = nullptr);
    Result Unlock();

    Surface& Level() { return level; }
    const Surface& Level() const { return level; }

private:
    friend class Device;
    Texture(Device& device, const SurfaceDesc& desc);
    ~Texture() override;

    Device& device;
    Surface level;
    bool isLocked = false;
};

// Vertices in memory the device draws from. The buffer holds a reference to its device.
class VertexBuffer : public RefCounted {
public:
    // Locks length bytes from offset (0 and 0 lock the whole buffer).
    Result Lock(uint32_t offset, uint32_t length, void** data, uint32_t flags);
    Result Unlock();

    uint32_t Length() const { return uint32_t(bytes.size()); }
    const uint8_t* Data() const { return bytes.data(); }
    Pool GetPool() const { return pool; }

private:
    friend class Device;
    VertexBuffer(Device& device, uint32_t length, Pool pool);
    ~VertexBuffer() override;

    Device& device;
    std::vector<uint8_t> bytes;
    Pool pool;
    bool isLocked = false;
};

}  // namespace gfx
