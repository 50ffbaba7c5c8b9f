/*
 * Creates a graphics system and one software device that presents into an in-memory sink, and
 * releases both when the object goes out of scope.
 */
#pragma once

#include "platform/graphics/graphics_system.h"
#include "platform/graphics/headless_frame_sink.h"

// The software device on a 320 x 224 back buffer presenting into memory.
struct HeadlessDevice {
    HeadlessDevice() {
        system = new gfx::GraphicsSystem({gfx::HeadlessAdapter()});
        gfx::PresentSettings settings;
        settings.backBufferWidth = 320;
        settings.backBufferHeight = 224;
        settings.backBufferFormat = gfx::kFormatX8R8G8B8;
        system->CreateDevice(0, gfx::kDeviceHardware, &sink, gfx::kCreateSoftwareVertexProcessing, settings, &device);
    }
    ~HeadlessDevice() {
        // Released before the system that created it.
        device->Release();
        system->Release();
    }
    // A copy would release the same two pointers again, and the device was created with this
    // object's sink.
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    gfx::HeadlessFrameSink sink;
    gfx::GraphicsSystem* system = nullptr;
    gfx::Device* device = nullptr;
};
