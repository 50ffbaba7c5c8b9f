/*
 * Turns SDL's events into window messages. Pump drains SDL's queue and puts each event through
 * TranslateSdlEvent, which answers with a message to post or with nothing, and then the event is
 * dropped. Key presses go through KeyCodeOf on the way, where 0 means that the key has no code and
 * so gives no message.
 */
#include "platform/window/sdl_events.h"

namespace window {

// Letters, digits and F1 to F12 run unbroken in both numberings, so the offset carries over:
// SDLK_c is 2 past SDLK_a and gives 0x43. The rest are matched singly, with left and right
// modifiers sharing one code.
uint32_t KeyCodeOf(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return kKeyA + uint32_t(key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return kKey0 + uint32_t(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return kKeyF1 + uint32_t(key - SDLK_F1);
    switch (key) {
    case SDLK_BACKSPACE: return kKeyBackspace;
    case SDLK_TAB: return kKeyTab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return kKeyReturn;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return kKeyShift;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return kKeyControl;
    case SDLK_LALT:
    case SDLK_RALT: return kKeyAlt;
    case SDLK_PAUSE: return kKeyPause;
    case SDLK_ESCAPE: return kKeyEscape;
    case SDLK_SPACE: return kKeySpace;
    case SDLK_PAGEUP: return kKeyPageUp;
    case SDLK_PAGEDOWN: return kKeyPageDown;
    case SDLK_END: return kKeyEnd;
    case SDLK_HOME: return kKeyHome;
    case SDLK_LEFT: return kKeyLeft;
    case SDLK_UP: return kKeyUp;
    case SDLK_RIGHT: return kKeyRight;
    case SDLK_DOWN: return kKeyDown;
    case SDLK_INSERT: return kKeyInsert;
    case SDLK_DELETE: return kKeyDelete;
    default: return 0;
    }
}

std::optional<Message> TranslateSdlEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_KEYDOWN: {
        uint32_t key = KeyCodeOf(event.key.keysym.sym);
        if (key == 0) return std::nullopt;
        // Alt's own press counts as Alt held, whatever the modifier state says.
        bool isAltHeld = (event.key.keysym.mod & KMOD_ALT) != 0 || key == kKeyAlt;
        return Message{isAltHeld ? kMessageSystemKeyDown : kMessageKeyDown, key,
                       event.key.repeat ? kRepeatBit : 0};
    }
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT) return std::nullopt;
        // x = 3, y = 2 packs to 0x20003.
        return Message{kMessageLeftButtonDown, 0, PackPoint(event.button.x, event.button.y)};
    case SDL_MOUSEMOTION:
        return Message{kMessageMouseMove, 0, PackPoint(event.motion.x, event.motion.y)};
    // Asks to close, as the window's own close event does; kMessageQuit is left to the program.
    case SDL_QUIT: return Message{kMessageClose, 0, 0};
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED: return Message{kMessageActivate, 1, 0};
        case SDL_WINDOWEVENT_FOCUS_LOST: return Message{kMessageActivate, 0, 0};
        case SDL_WINDOWEVENT_CLOSE: return Message{kMessageClose, 0, 0};
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            return Message{kMessageSize, 0, PackPoint(event.window.data1, event.window.data2)};
        case SDL_WINDOWEVENT_EXPOSED: return Message{kMessagePaint, 0, 0};
        default: return std::nullopt;
        }
    default: return std::nullopt;
    }
}

void SdlMessageSource::Pump(MessageQueue& queue) {
    // Without SDL's event subsystem there is nothing to poll, so the queue stays as it is.
    if (!SDL_WasInit(SDL_INIT_EVENTS)) return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (auto message = TranslateSdlEvent(event)) queue.Post(*message);
}

}  // namespace window
