#pragma once

#include "platform/graphics/device.h"
#include "platform/graphics/graphics_types.h"
#include "platform/graphics/resources.h"

#include <string>
#include <vector>

namespace gfx {

// One device type an adapter offers: its capabilities, the display formats it accepts and
// the multisample types it supports beside 0.
struct DeviceTypeInfo {
    DeviceCaps caps;
    std::vector<Format> formats;
    std::vector<MultiSampleType> multiSampleTypes;
};

// One adapter as the display reports it: its name, the desktop mode, every mode (the same
// size may come at several refresh rates) and its device types.
struct AdapterInfo {
    std::string description;
    DisplayMode desktopMode;
    std::vector<DisplayMode> modes;
    std::vector<DeviceTypeInfo> deviceTypes;
};

// The software device offered as both device types: it renders windowed, has no hardware
// vertex processing and no multisampling, and accepts the 16- and 32-bit display formats.
std::vector<DeviceTypeInfo> SoftwareDeviceTypes();

// A fixed adapter for runs without a display: desktop 1024 x 768 in X8R8G8B8, modes from
// 320 x 240 to 1024 x 768 in X8R8G8B8 and R5G6B5.
AdapterInfo HeadlessAdapter();

// The adapters of the screen (one per display, from SDL); empty when there is no display.
std::vector<AdapterInfo> DisplayAdapters();

// The graphics system: the adapters, their modes and capabilities, and device creation.
// The adapter list is given, so tests inject their own.
class GraphicsSystem : public RefCounted {
public:
    explicit GraphicsSystem(std::vector<AdapterInfo> adapters);

    uint32_t AdapterCount() const { return uint32_t(adapters.size()); }
    Result GetAdapterName(uint32_t adapter, std::string* name) const;
    Result GetDesktopMode(uint32_t adapter, DisplayMode* mode) const;
    uint32_t ModeCount(uint32_t adapter) const;
    Result GetMode(uint32_t adapter, uint32_t index, DisplayMode* mode) const;
    // kNotAvailable when the adapter lacks the device type.
    Result GetCaps(uint32_t adapter, DeviceType type, DeviceCaps* caps) const;
    // Whether the device type runs with this display format and back-buffer format
    // (fullscreen: the two are equal; windowed: any accepted back-buffer format).
    Result CheckFormat(uint32_t adapter, DeviceType type, Format displayFormat,
                       Format backBufferFormat, bool windowed) const;
    Result CheckMultiSample(uint32_t adapter, DeviceType type, Format format, bool windowed,
                            MultiSampleType multiSample) const;
    // Behaviour: one of the software, hardware or mixed vertex-processing flags, optionally
    // with the pure-device and multithreaded flags; hardware needs the capability. A
    // fullscreen back buffer must be one of the adapter's modes.
    Result CreateDevice(uint32_t adapter, DeviceType type, FrameSink* focusWindow,
                        uint32_t behaviour, const PresentSettings& settings, Device** device);

private:
    ~GraphicsSystem() override = default;
    const DeviceTypeInfo* FindType(uint32_t adapter, DeviceType type) const;

    std::vector<AdapterInfo> adapters;
};

}  // namespace gfx
