#pragma once

#include "platform/graphics/frame_sink.h"
#include "platform/graphics/headless_frame_sink.h"
#include "platform/window/messages.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

// The program's one window: where presented frames are shown and messages come from.
namespace window {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

class Window {
public:
    virtual ~Window() = default;

    // Present shows frames here, stretched over the client area.
    virtual gfx::FrameSink& Frames() = 0;
    virtual MessageSource& Messages() = 0;

    virtual void SetTitle(std::string_view title) = 0;
    virtual Size ClientSize() const = 0;
    virtual void SetClientSize(Size size) = 0;
    // The least client size the window keeps, however it is resized.
    virtual void SetMinimumSize(Size size) = 0;
    // The window's top-left corner on the screen.
    virtual void MoveTo(int x, int y) = 0;
    virtual Size ScreenSize() const = 0;
    // Fullscreen at the given size, or back to the window.
    virtual void SetFullscreen(bool isFullscreen, Size size) = 0;

    // The check marks of the window menu's items, by command identifier. The window has no
    // menu bar, so they are kept here for whoever asks.
    void CheckMenuItem(uint16_t command, bool isChecked) {
        if (isChecked) checkedItems.insert(command);
        else checkedItems.erase(command);
    }
    bool IsMenuItemChecked(uint16_t command) const { return checkedItems.count(command) > 0; }

private:
    std::set<uint16_t> checkedItems;
};

// A window without a screen: it records what is asked of it and keeps the last frame.
class HeadlessWindow : public Window, public gfx::HeadlessFrameSink {
public:
    explicit HeadlessWindow(Size client, Size screen = {1024, 768}) : client(client), screen(screen) {}

    gfx::FrameSink& Frames() override { return *this; }
    MessageSource& Messages() override { return source; }
    void SetTitle(std::string_view newTitle) override { title = newTitle; }
    Size ClientSize() const override { return client; }
    void SetClientSize(Size size) override { client = size; }
    void SetMinimumSize(Size size) override { minimumSize = size; }
    void MoveTo(int x, int y) override { position = {x, y}; }
    Size ScreenSize() const override { return screen; }
    void SetFullscreen(bool isNowFullscreen, Size size) override {
        isFullscreen = isNowFullscreen;
        if (isNowFullscreen) fullscreenSize = size;
    }

    std::string title;
    Size client;
    Size minimumSize;
    Size screen;
    Size position;
    Size fullscreenSize;
    bool isFullscreen = false;

private:
    HeadlessMessageSource source;
};

// A window on the screen (SDL): resizable, centred, frames shown through a streaming texture.
// appId names the program to the desktop. Null with a message when there is no display.
std::unique_ptr<Window> CreateScreenWindow(std::string_view title, std::string_view appId,
                                           Size client, std::string* error);

}  // namespace window
