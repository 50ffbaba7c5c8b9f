/*
 * Answers questions about a fixed list of adapters and creates devices on them. The adapters are
 * handed in at construction, either taken from real displays or made up by HeadlessAdapter, and
 * the queries only read them. CreateDevice runs the same format and multisample checks that
 * callers can make beforehand, then builds a Device from a completed copy of the settings.
 */
#include "platform/graphics/graphics_system.h"

#include <algorithm>

namespace gfx {

std::vector<DeviceTypeInfo> SoftwareDeviceTypes() {
    std::vector<Format> formats = {kFormatX8R8G8B8, kFormatA8R8G8B8, kFormatR8G8B8,
                                   kFormatR5G6B5, kFormatX1R5G5B5, kFormatA1R5G5B5};
    DeviceTypeInfo hardware{{kDeviceHardware, kCapsCanRenderWindowed, 0, 2048, 2048}, formats, {}};
    DeviceTypeInfo reference{{kDeviceReference, kCapsCanRenderWindowed, 0, 2048, 2048}, formats, {}};
    return {hardware, reference};
}

AdapterInfo HeadlessAdapter() {
    AdapterInfo adapter;
    adapter.description = "Software renderer (no display)";
    adapter.desktopMode = {1024, 768, 60, kFormatX8R8G8B8};
    // Gives 8 modes, grouped by format: indexes 0 to 3 are X8R8G8B8 and 4 to 7 are R5G6B5, so
    // index 5 is 640 by 480 in R5G6B5.
    for (Format format : {kFormatX8R8G8B8, kFormatR5G6B5})
        for (auto [w, h] : {std::pair{320u, 240u}, {640u, 480u}, {800u, 600u}, {1024u, 768u}})
            adapter.modes.push_back({w, h, 60, format});
    adapter.deviceTypes = SoftwareDeviceTypes();
    return adapter;
}

GraphicsSystem::GraphicsSystem(std::vector<AdapterInfo> adapters) : adapters(std::move(adapters)) {}

Result GraphicsSystem::GetAdapterName(uint32_t adapter, std::string* name) const {
    if (adapter >= adapters.size() || !name) return kInvalidCall;
    *name = adapters[adapter].description;
    return kOk;
}

Result GraphicsSystem::GetDesktopMode(uint32_t adapter, DisplayMode* mode) const {
    if (adapter >= adapters.size() || !mode) return kInvalidCall;
    *mode = adapters[adapter].desktopMode;
    return kOk;
}

// An unknown adapter has 0 modes, so a loop over GetMode simply does not start.
uint32_t GraphicsSystem::ModeCount(uint32_t adapter) const {
    return adapter < adapters.size() ? uint32_t(adapters[adapter].modes.size()) : 0;
}

Result GraphicsSystem::GetMode(uint32_t adapter, uint32_t index, DisplayMode* mode) const {
    if (adapter >= adapters.size() || index >= adapters[adapter].modes.size() || !mode)
        return kInvalidCall;
    *mode = adapters[adapter].modes[index];
    return kOk;
}

// Null stands for an unknown adapter as well as a missing type. Callers therefore test the adapter
// first, to answer kInvalidCall for the one and kNotAvailable for the other. The pointer leads
// into the adapter list and is not the caller's to free.
const DeviceTypeInfo* GraphicsSystem::FindType(uint32_t adapter, DeviceType type) const {
    if (adapter >= adapters.size()) return nullptr;
    for (const DeviceTypeInfo& info : adapters[adapter].deviceTypes)
        if (info.caps.type == type) return &info;
    return nullptr;
}

Result GraphicsSystem::GetCaps(uint32_t adapter, DeviceType type, DeviceCaps* caps) const {
    if (adapter >= adapters.size() || !caps) return kInvalidCall;
    const DeviceTypeInfo* info = FindType(adapter, type);
    if (!info) return kNotAvailable;
    *caps = info->caps;
    return kOk;
}

Result GraphicsSystem::CheckFormat(uint32_t adapter, DeviceType type, Format displayFormat,
                                   Format backBufferFormat, bool windowed) const {
    if (adapter >= adapters.size()) return kInvalidCall;
    const DeviceTypeInfo* info = FindType(adapter, type);
    if (!info) return kNotAvailable;
    auto accepts = [&](Format f) { return std::find(info->formats.begin(), info->formats.end(), f) != info->formats.end(); };
    if (!accepts(displayFormat) || !accepts(backBufferFormat)) return kNotAvailable;
    // Full screen needs equal formats, while a window may differ from the desktop: X8R8G8B8 with
    // an R5G6B5 back buffer passes windowed and is refused full screen.
    if (!windowed && displayFormat != backBufferFormat) return kNotAvailable;
    return kOk;
}

Result GraphicsSystem::CheckMultiSample(uint32_t adapter, DeviceType type, Format, bool,
                                        MultiSampleType multiSample) const {
    if (adapter >= adapters.size()) return kInvalidCall;
    const DeviceTypeInfo* info = FindType(adapter, type);
    if (!info) return kNotAvailable;
    // Zero asks for no multisampling and is accepted for any type the adapter has; other values
    // must be in the type's list. The format and windowed arguments play no part.
    if (multiSample == 0) return kOk;
    const auto& types = info->multiSampleTypes;
    return std::find(types.begin(), types.end(), multiSample) != types.end() ? kOk : kNotAvailable;
}

// A missing device type is the one case answered with kNotAvailable. Every other refusal is
// kInvalidCall, even where the inner check said kNotAvailable, and leaves the output null.
Result GraphicsSystem::CreateDevice(uint32_t adapter, DeviceType type, FrameSink* focusWindow,
                                    uint32_t behaviour, const PresentSettings& settings,
                                    Device** device) {
    if (!device) return kInvalidCall;
    *device = nullptr;
    if (adapter >= adapters.size()) return kInvalidCall;
    const DeviceTypeInfo* info = FindType(adapter, type);
    if (!info) return kNotAvailable;
    uint32_t processing = behaviour & (kCreateSoftwareVertexProcessing | kCreateHardwareVertexProcessing |
                                       kCreateMixedVertexProcessing);
    // Comparing the masked bits for equality demands exactly one kind: software and hardware
    // together match none of the three and are refused. Mixed processing counts as needing
    // hardware.
    bool isOneKind = processing == kCreateSoftwareVertexProcessing ||
                     processing == kCreateHardwareVertexProcessing ||
                     processing == kCreateMixedVertexProcessing;
    bool needsHardware = processing != kCreateSoftwareVertexProcessing;
    if (!isOneKind || (needsHardware && !(info->caps.deviceCaps & kCapsHardwareTransformLight)))
        return kInvalidCall;
    if ((behaviour & kCreatePureDevice) && !(info->caps.deviceCaps & kCapsPureDevice)) return kInvalidCall;
    if (!settings.deviceWindow && !focusWindow) return kInvalidCall;
    // Zero sizes are stopped here because Device's constructor would raise them to 1 instead of
    // failing.
    if (settings.backBufferWidth == 0 || settings.backBufferHeight == 0 ||
        settings.backBufferCount > 1 || settings.enableAutoDepthStencil)
        return kInvalidCall;
    if (Failed(CheckMultiSample(adapter, type, settings.backBufferFormat, settings.windowed,
                                settings.multiSampleType)))
        return kInvalidCall;
    if (settings.windowed) {
        const DisplayMode& desktop = adapters[adapter].desktopMode;
        if (Failed(CheckFormat(adapter, type, desktop.format, settings.backBufferFormat, true)))
            return kInvalidCall;
    } else {
        const auto& modes = adapters[adapter].modes;
        // Size and format must match a listed mode exactly; the refresh rate is not compared.
        bool isMode = std::any_of(modes.begin(), modes.end(), [&](const DisplayMode& m) {
            return m.width == settings.backBufferWidth && m.height == settings.backBufferHeight &&
                   m.format == settings.backBufferFormat;
        });
        if (!isMode) return kInvalidCall;
    }
    PresentSettings used = settings;
    // Filled in before creation because Present shows frames only through the settings' own
    // window.
    if (!used.deviceWindow) used.deviceWindow = focusWindow;
    *device = new Device(used, type, behaviour, info->caps);
    return kOk;
}

}  // namespace gfx
