/*
 * Keeps a list of opened SDL controllers in step with SDL's arrival and removal events and turns
 * their input into plain snapshots. The constructor starts the SDL subsystem, and when that fails
 * the list stays empty. Refresh both updates the list and pumps SDL, which brings the controllers'
 * input up to date, so it has to run before States for the snapshot to be current. States and
 * Names walk the same list in the same order, so equal indexes mean the same controller.
 */
#include "platform/game_controllers.h"

#include <SDL.h>

#include <algorithm>

namespace {

// The profile's button number of each controller button; the triggers are buttons 7 and 8.
struct ButtonNumber {
    SDL_GameControllerButton button;
    int number;
};
// States stores number n at index n - 1 without a range check, so a number must stay within 1 to
// kGamepadButtonCount. The direction pad is left out because it is reported through its own four
// flags.
constexpr ButtonNumber kButtonNumbers[] = {
    {SDL_CONTROLLER_BUTTON_A, 1},           {SDL_CONTROLLER_BUTTON_B, 2},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 3}, {SDL_CONTROLLER_BUTTON_X, 4},
    {SDL_CONTROLLER_BUTTON_Y, 5},           {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 6},
    {SDL_CONTROLLER_BUTTON_START, 9},       {SDL_CONTROLLER_BUTTON_BACK, 10},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 11},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 12},
    {SDL_CONTROLLER_BUTTON_GUIDE, 13},      {SDL_CONTROLLER_BUTTON_MISC1, 14},
    {SDL_CONTROLLER_BUTTON_PADDLE1, 15},    {SDL_CONTROLLER_BUTTON_PADDLE2, 16},
    {SDL_CONTROLLER_BUTTON_PADDLE3, 17},    {SDL_CONTROLLER_BUTTON_PADDLE4, 18},
    {SDL_CONTROLLER_BUTTON_TOUCHPAD, 19},
};
// The position here is the index in ControllerState::axes. Entries 4 and 5 must remain the
// triggers, because States derives buttons 7 and 8 from them.
constexpr SDL_GameControllerAxis kAxes[kGamepadAxisCount] = {
    SDL_CONTROLLER_AXIS_LEFTX,  SDL_CONTROLLER_AXIS_LEFTY,       SDL_CONTROLLER_AXIS_RIGHTX,
    SDL_CONTROLLER_AXIS_RIGHTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
};
constexpr int kLeftTriggerButton = 7;
constexpr int kRightTriggerButton = 8;
// About half of a trigger's travel of 0 to 32767: a reading of 16384 counts as pressed, 16383 does
// not.
constexpr int kTriggerThreshold = 16384;

}  // namespace

struct GameControllers::Opened {
    SDL_GameController* controller;
    SDL_JoystickID instance;
};

GameControllers::GameControllers() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    isReady = SDL_Init(SDL_INIT_GAMECONTROLLER) == 0;
    if (!isReady) error = SDL_GetError();
}

GameControllers::~GameControllers() {
    for (const auto& entry : opened) SDL_GameControllerClose(entry->controller);
    if (isReady) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool GameControllers::Refresh() {
    if (!isReady) return false;
    bool isChanged = false;
    SDL_Event event;
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED) > 0) {
        if (event.type == SDL_CONTROLLERDEVICEADDED) {
            // In an arrival event, which is a device index that can shift as devices come and go;
            // in a removal event it is the instance id. The index is therefore turned into the id,
            // the only value a later removal can be matched by.
            SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(event.cdevice.which);
            // A repeated arrival must not add a second entry, or one controller would count as two
            // joysticks.
            bool isOpen = std::any_of(opened.begin(), opened.end(),
                                      [instance](const auto& entry) { return entry->instance == instance; });
            if (isOpen) continue;
            if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
                opened.push_back(std::make_unique<Opened>(Opened{controller, instance}));
                isChanged = true;
            }
        } else if (event.type == SDL_CONTROLLERDEVICEREMOVED) {
            auto gone = std::find_if(opened.begin(), opened.end(), [&event](const auto& entry) {
                return entry->instance == event.cdevice.which;
            });
            // A removal can concern a controller that failed to open and so was never listed.
            if (gone == opened.end()) continue;
            SDL_GameControllerClose((*gone)->controller);
            opened.erase(gone);
            isChanged = true;
        }
    }
    // Every other event (the input changes themselves) is read as state below.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    return isChanged;
}

std::vector<ControllerState> GameControllers::States() const {
    std::vector<ControllerState> states;
    for (const auto& entry : opened) {
        SDL_GameController* controller = entry->controller;
        ControllerState state;
        for (int axis = 0; axis < kGamepadAxisCount; ++axis)
            state.axes[size_t(axis)] = SDL_GameControllerGetAxis(controller, kAxes[axis]);
        for (const ButtonNumber& button : kButtonNumbers)
            state.buttons[size_t(button.number - 1)] = SDL_GameControllerGetButton(controller, button.button) != 0;
        state.buttons[kLeftTriggerButton - 1] = state.axes[4] >= kTriggerThreshold;
        state.buttons[kRightTriggerButton - 1] = state.axes[5] >= kTriggerThreshold;
        state.isPadUp = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_UP) != 0;
        state.isPadDown = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_DOWN) != 0;
        state.isPadLeft = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0;
        state.isPadRight = SDL_GameControllerGetButton(controller, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0;
        states.push_back(state);
    }
    return states;
}

std::vector<std::string> GameControllers::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : opened) {
        const char* name = SDL_GameControllerName(entry->controller);
        names.push_back(name ? name : "game controller");
    }
    return names;
}
