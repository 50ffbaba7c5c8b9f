/*
 * Describes each display SDL reports as an adapter with its name, desktop mode, mode list and the
 * software device types, converting SDL's pixel formats on the way.
 */
#include "platform/graphics/graphics_system.h"

#include <SDL.h>

namespace gfx {
namespace {

Format FormatOf(uint32_t sdlFormat) {
    switch (sdlFormat) {
    case SDL_PIXELFORMAT_RGB565: return kFormatR5G6B5;
    case SDL_PIXELFORMAT_RGB555: return kFormatX1R5G5B5;
    case SDL_PIXELFORMAT_ARGB1555: return kFormatA1R5G5B5;
    case SDL_PIXELFORMAT_RGB24: return kFormatR8G8B8;
    case SDL_PIXELFORMAT_ARGB8888: return kFormatA8R8G8B8;
    // Formats without a case, such as SDL_PIXELFORMAT_RGB888, are reported as X8R8G8B8.
    default: return kFormatX8R8G8B8;
    }
}

DisplayMode ModeOf(const SDL_DisplayMode& mode) {
    return {uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate), FormatOf(mode.format)};
}

}  // namespace

std::vector<AdapterInfo> DisplayAdapters() {
    std::vector<AdapterInfo> adapters;
    // Video is started only if it is not yet running, and stays running afterwards. A failed start
    // gives an empty list.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return adapters;
    int displays = SDL_GetNumVideoDisplays();
    for (int display = 0; display < displays; ++display) {
        SDL_DisplayMode desktop;
        // A skipped display shifts the later ones: if display 0 fails, display 1 becomes adapter
        // 0.
        if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) continue;
        AdapterInfo adapter;
        const char* name = SDL_GetDisplayName(display);
        adapter.description = name ? name : "Display";
        adapter.desktopMode = ModeOf(desktop);
        int count = SDL_GetNumDisplayModes(display);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(display, i, &mode) == 0) adapter.modes.push_back(ModeOf(mode));
        }
        // Guarantees at least one mode, also when the count was an error value below zero.
        if (adapter.modes.empty()) adapter.modes.push_back(adapter.desktopMode);
        adapter.deviceTypes = SoftwareDeviceTypes();
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace gfx
