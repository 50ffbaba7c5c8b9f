/*
 * Reads the keyboard and controllers either from SDL or from state set by hand, behind one
 * interface. CurrentInputSystem picks the installed system, or a shared SDL one when none is
 * installed. Callers list the controllers, then open one by its position in that list and poll it
 * with Read. Both back ends report a pressed key or button as 0x80.
 */
#include "platform/input.h"

#include "platform/key_codes.h"

#include <SDL.h>

#include <algorithm>
#include <span>

namespace input {
namespace {

class SdlController : public Controller {
public:
    explicit SdlController(SDL_Joystick* joystick) : joystick(joystick) {}
    ~SdlController() override { SDL_JoystickClose(joystick); }

    bool Read(ControllerState& state) override {
        // Refreshes SDL's joystick state, so polling works without an event loop.
        SDL_JoystickUpdate();
        if (!SDL_JoystickGetAttached(joystick)) return false;
        // Axes and buttons the device lacks read as 0 rather than keeping values from an earlier
        // call.
        state = {};
        if (SDL_JoystickNumAxes(joystick) > 0) state.x = ScaleAxis(SDL_JoystickGetAxis(joystick, 0));
        if (SDL_JoystickNumAxes(joystick) > 1) state.y = ScaleAxis(SDL_JoystickGetAxis(joystick, 1));
        // With 40 buttons only the first 32 are read; with 10 the other entries stay 0.
        int buttons = std::min<int>(SDL_JoystickNumButtons(joystick), int(state.buttons.size()));
        for (int b = 0; b < buttons; ++b) state.buttons[size_t(b)] = SDL_JoystickGetButton(joystick, b) ? 0x80 : 0;
        return true;
    }

private:
    SDL_Joystick* joystick;
};

class SdlInput : public InputSystem {
public:
    bool ReadKeyboard(uint8_t (&state)[256]) override {
        int count = 0;
        const uint8_t* pressed = SDL_GetKeyboardState(&count);
        if (!pressed) return false;
        FillKeyState(std::span<const uint8_t>(pressed, size_t(count)), state);
        return true;
    }

    std::vector<ControllerId> Controllers() override {
        std::vector<ControllerId> ids;
        if (!HasJoysticks()) return ids;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
            ControllerId id;
            std::copy(std::begin(guid.data), std::end(guid.data), id.begin());
            ids.push_back(id);
        }
        return ids;
    }

    std::unique_ptr<Controller> OpenController(size_t index) override {
        if (!HasJoysticks() || index >= size_t(SDL_NumJoysticks())) return nullptr;
        SDL_Joystick* joystick = SDL_JoystickOpen(int(index));
        if (!joystick) return nullptr;
        return std::make_unique<SdlController>(joystick);
    }

private:
    static bool HasJoysticks() {
        // Starts the joystick subsystem on first need and tries again on a later call if that
        // failed.
        return SDL_WasInit(SDL_INIT_JOYSTICK) || SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
    }
};

class ScriptedReader : public Controller {
public:
    explicit ScriptedReader(ScriptedInput::ScriptedController& entry) : entry(entry) {}
    bool Read(ControllerState& state) override {
        if (!entry.isAttached) return false;
        state = entry.state;
        return true;
    }

private:
    // A reference, not a copy: the entry must outlive this reader, and edits to it show at the
    // next Read.
    ScriptedInput::ScriptedController& entry;
};

InputSystem* gCurrentInputSystem = nullptr;

}  // namespace

// For example, 16384 * 1024 / 32767 gives 512, -1 gives 0 and -32768 gives -1024. The largest
// product, about 33.5 million, fits in 32 bits.
int32_t ScaleAxis(int16_t value) { return std::max(-1024, int32_t(value) * 1024 / 32767); }

bool ScriptedInput::ReadKeyboard(uint8_t (&state)[256]) {
    if (keyboardFails) return false;
    std::copy(std::begin(keys), std::end(keys), std::begin(state));
    return true;
}

std::vector<ControllerId> ScriptedInput::Controllers() {
    std::vector<ControllerId> ids;
    for (const auto& controller : controllers)
        if (controller->isAttached) ids.push_back(controller->id);
    return ids;
}

std::unique_ptr<Controller> ScriptedInput::OpenController(size_t index) {
    for (const auto& controller : controllers) {
        if (!controller->isAttached) continue;
        // Counts attached entries only, matching the positions in Controllers(). With the first of
        // three entries detached, index 1 skips the second and opens the third.
        if (index-- > 0) continue;
        if (!controller->opens) return nullptr;
        return std::make_unique<ScriptedReader>(*controller);
    }
    return nullptr;
}

void ScriptedInput::SetKey(int code, bool isPressed) {
    if (code >= 0 && code < 256) keys[code] = isPressed ? 0x80 : 0;
}

InputSystem& CurrentInputSystem() {
    static SdlInput screen;
    return gCurrentInputSystem ? *gCurrentInputSystem : screen;
}

InputSystem* SetCurrentInputSystem(InputSystem* system) {
    // Taken through CurrentInputSystem, so it is never null and can be passed back later to
    // restore it. The installed system is not owned and must outlive its use.
    InputSystem* previous = &CurrentInputSystem();
    gCurrentInputSystem = system;
    return previous;
}

}  // namespace input
