/*
 * Shows frames in an SDL window and passes its events on as messages. CreateScreenWindow starts
 * SDL's video, makes the window and then a renderer for it, and hands both to an SdlWindow, which
 * owns them from then on. Each frame is copied into a texture, drawn over the whole window and
 * presented. The window is its own frame sink, so a sink taken from Frames lasts only as long as
 * the window.
 */
#include "platform/window/sdl_events.h"
#include "platform/window/window.h"

#include <SDL.h>

#include <string>

namespace window {
namespace {

class SdlWindow : public Window, public gfx::FrameSink {
public:
    SdlWindow(SDL_Window* window, SDL_Renderer* renderer) : window(window), renderer(renderer) {}
    // Goes in the reverse order of creation: the texture belongs to the renderer, and the renderer
    // draws into the window.
    ~SdlWindow() override {
        if (texture) SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(window);
    }

    gfx::FrameSink& Frames() override { return *this; }
    MessageSource& Messages() override { return source; }

    // The frame goes into a streaming texture of its own size, stretched over the window.
    void ShowFrame(const uint32_t* pixels, int width, int height) override {
        // The texture is kept while frames keep their size. After a failed creation it is null, so
        // the next frame tries again even at the same size.
        if (!texture || width != textureWidth || height != textureHeight) {
            if (texture) SDL_DestroyTexture(texture);
            texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                        width, height);
            textureWidth = width;
            textureHeight = height;
            if (!texture) return;
        }
        // Rows are packed without padding at four bytes a pixel: a 320-pixel row takes 1280 bytes.
        SDL_UpdateTexture(texture, nullptr, pixels, width * 4);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }

    // A string_view need not end in a null character, so SDL gets a terminated copy.
    void SetTitle(std::string_view title) override { SDL_SetWindowTitle(window, std::string(title).c_str()); }
    Size ClientSize() const override {
        Size size;
        SDL_GetWindowSize(window, &size.width, &size.height);
        return size;
    }
    void SetClientSize(Size size) override { SDL_SetWindowSize(window, size.width, size.height); }
    // SDL grows the window to it at once and keeps every later size at or above it.
    void SetMinimumSize(Size size) override { SDL_SetWindowMinimumSize(window, size.width, size.height); }
    void MoveTo(int x, int y) override { SDL_SetWindowPosition(window, x, y); }
    Size ScreenSize() const override {
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window);
        // A negative index means the display is unknown, and the first one stands in. If its mode
        // cannot be read, the size is 0 by 0.
        if (SDL_GetDesktopDisplayMode(display < 0 ? 0 : display, &mode) != 0) return {};
        return {mode.w, mode.h};
    }
    void SetFullscreen(bool isFullscreen, Size size) override {
        if (isFullscreen) {
            // Zeroed, so that only the size is asked for and SDL chooses the pixel format and
            // refresh rate.
            SDL_DisplayMode wanted{}, closest;
            wanted.w = size.width;
            wanted.h = size.height;
            int display = SDL_GetWindowDisplayIndex(window);
            // The mode is set before the switch to fullscreen, which uses it. With no mode large
            // enough, the window keeps the one it had and still goes fullscreen.
            if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &wanted, &closest))
                SDL_SetWindowDisplayMode(window, &closest);
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN);
        } else {
            SDL_SetWindowFullscreen(window, 0);
        }
    }

private:
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    SdlMessageSource source;
};

}  // namespace

std::unique_ptr<Window> CreateScreenWindow(std::string_view title, std::string_view appId,
                                           Size client, std::string* error) {
    auto fail = [&](const char* what) -> std::unique_ptr<Window> {
        if (error) *error = std::string(what) + ": " + SDL_GetError();
        return nullptr;
    };
    // Closing the window is a message of its own; SDL's quit event then only comes from
    // the terminal (Ctrl+C), and it closes the window too.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_APP_NAME, std::string(appId).c_str());
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail("no display");
    SDL_Window* window = SDL_CreateWindow(std::string(title).c_str(), SDL_WINDOWPOS_CENTERED,
                                          SDL_WINDOWPOS_CENTERED, client.width, client.height,
                                          SDL_WINDOW_RESIZABLE);
    if (!window) return fail("cannot create the window");
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    // Falls back to drawing in software where the default choice of renderer fails.
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        SDL_DestroyWindow(window);
        return fail("cannot draw into the window");
    }
    // Black, the colour ShowFrame clears to before each frame.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    return std::make_unique<SdlWindow>(window, renderer);
}

}  // namespace window
