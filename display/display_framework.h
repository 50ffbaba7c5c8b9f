#pragma once

#include "platform/app_timer.h"
#include "platform/graphics/device.h"
#include "platform/graphics/graphics_system.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// The display path's own result codes.
constexpr gfx::Result kErrorNoDirect3D = int32_t(0x82000001);
constexpr gfx::Result kErrorNoCompatibleDevices = int32_t(0x82000003);
constexpr gfx::Result kErrorNoWindowableDevices = int32_t(0x82000004);
constexpr gfx::Result kErrorNoHardwareDevice = int32_t(0x82000005);
constexpr gfx::Result kErrorHardwareDeviceNotUsable = int32_t(0x82000006);
constexpr gfx::Result kErrorNoWindowedHardware = int32_t(0x82000007);
constexpr gfx::Result kErrorNoDesktopHardware = int32_t(0x82000008);
constexpr gfx::Result kErrorNoHardwareForFeatures = int32_t(0x82000009);
constexpr gfx::Result kErrorReferencesLeft = int32_t(0x8200000A);
constexpr gfx::Result kErrorMediaNotFound = int32_t(0x8200000B);
constexpr gfx::Result kErrorResetFailed = int32_t(0x8200000C);

// Window commands.
constexpr uint16_t kCommandChangeDevice = 40002;
constexpr uint16_t kCommandToggleFullscreen = 40003;
constexpr uint16_t kCommandGoStop = 40004;
constexpr uint16_t kCommandSingleStep = 40005;
constexpr uint16_t kCommandExit = 40006;

// The least size the user can drag the window to.
constexpr window::Size kLeastWindowSize{100, 100};

struct ModeEntry {
    uint32_t width = 0;
    uint32_t height = 0;
    gfx::Format format = gfx::kFormatUnknown;
    uint32_t behaviour = 0;
    gfx::Format depthStencilFormat = gfx::kFormatUnknown;
};

struct DeviceEntry {
    gfx::DeviceType type = gfx::kDeviceHardware;
    gfx::DeviceCaps caps;
    std::string description;
    bool canDoWindowed = false;
    uint32_t modeCount = 0;
    std::array<ModeEntry, 150> modes;
    uint32_t currentMode = 0;
    bool windowed = false;
    gfx::MultiSampleType multiSampleType = 0;
};

struct AdapterEntry {
    std::string description;
    gfx::DisplayMode desktopMode;
    uint32_t deviceCount = 0;
    std::array<DeviceEntry, 5> devices;
    uint32_t currentDevice = 0;
};

// The windowed and fullscreen framework the picture is drawn on: the window, the adapters,
// device types and modes, creation, reset and loss of the device, and the message boxes of
// the display path. The application object overrides the hooks.
class DisplayFramework {
public:
    DisplayFramework();
    virtual ~DisplayFramework();

    virtual gfx::Result ToggleFullscreen();
    virtual gfx::Result AdjustWindowStyle();
    virtual gfx::Result ConfirmDevice(const gfx::DeviceCaps& caps, uint32_t behaviour, gfx::Format format);
    virtual gfx::Result OnCreate() { return gfx::kOk; }
    virtual gfx::Result OnDeviceCreated() { return gfx::kOk; }
    virtual gfx::Result OnDeviceReset() { return gfx::kOk; }
    virtual gfx::Result PrepareFrame() { return gfx::kOk; }
    virtual gfx::Result DrawFrame() { return gfx::kOk; }
    virtual gfx::Result OnDeviceLost() { return gfx::kOk; }
    virtual gfx::Result OnDeviceDestroyed() { return gfx::kOk; }
    virtual gfx::Result OnShutdown() { return gfx::kOk; }
    // Window, enumeration and device. The framework takes the graphics system's reference;
    // null stands for a graphics system that could not be created.
    virtual gfx::Result CreateMainWindow(window::Window* window, gfx::GraphicsSystem* system);
    virtual intptr_t HandleMessage(const window::Message& message);
    virtual void Pause(bool pause);
    // The "Change device..." command: the "Select Device" dialog, then the device of the new
    // choice (device_dialog.cpp).
    virtual gfx::Result ChooseDevice();

    gfx::Result RenderFrame();
    gfx::Result ResetDevice();
    gfx::Result ShowError(gfx::Result code, int kind);
    void ReleaseDevice();
    // Handles message as the window would: the framework's handling runs for it.
    intptr_t SendMessage(const window::Message& message) { return HandleMessage(message); }

    // The state the application object reads and writes.
    bool ready = false;
    window::Window* mainWindow = nullptr;
    std::array<AdapterEntry, 10> adapters;
    uint32_t adapterCount = 0;
    uint32_t currentAdapter = 0;
    bool windowed = false;
    bool active = false;
    bool frameMoving = true;
    bool singleStep = false;
    gfx::PresentSettings presentSettings;
    gfx::GraphicsSystem* graphics = nullptr;
    gfx::Device* device = nullptr;
    window::Size windowBounds;
    window::Size clientRect;
    float framesPerSecond = 0.0f;
    std::string statusText;
    std::string messageText;
    std::string windowTitle = "D3D8 Application";
    bool useDepthBuffer = false;
    uint32_t minDepthBits = 16;
    uint32_t minStencilBits = 0;
    uint32_t creationWidth = 600;
    uint32_t creationHeight = 480;
    bool showCursorWhenFullscreen = false;
    bool isFullscreenStyle = false;
    int pauseCount = 0;
    AppTimer timer;
    std::unique_ptr<window::MessageQueue> messages;

    gfx::Result EnumerateDevices();
    gfx::Result InitDevice();
    DeviceEntry& CurrentDevice() { return adapters[currentAdapter].devices[adapters[currentAdapter].currentDevice]; }

    // Runs the "Select Device" dialog over the picture until it closes; true for OK with a
    // new choice, which it has stored.
    bool RunDeviceDialog();

private:
    void FillPresentSettings(const DeviceEntry& entry);
    void PutWindowBack();
};

// The text of a display-path error box and its icon.
std::string ErrorText(gfx::Result code, int kind);

