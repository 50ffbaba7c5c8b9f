#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Game controllers as the joystick-to-keyboard tool reads them: every attached controller in
// the order it arrived, with its sticks, triggers, buttons and direction pad. SDL back end.

// What one controller holds at a moment: the axes are the left stick X and Y, the right stick
// X and Y and the two triggers; buttons are numbered from 1 (the triggers are 7 and 8).
inline constexpr int kGamepadAxisCount = 6;
inline constexpr int kGamepadButtonCount = 32;
struct ControllerState {
    // Sticks -32768 (left, up) to 32767; triggers 0 to 32767.
    std::array<int16_t, kGamepadAxisCount> axes{};
    std::array<bool, kGamepadButtonCount> buttons{};
    bool isPadUp = false, isPadDown = false, isPadLeft = false, isPadRight = false;
};

// The game controllers attached to the machine, opened as they arrive and closed as they
// go, in the order they arrived: the first is Joystick 1 of the profile.
class GameControllers {
public:
    GameControllers();
    ~GameControllers();
    GameControllers(const GameControllers&) = delete;
    GameControllers& operator=(const GameControllers&) = delete;

    // False when the controller service could not start; Error says why.
    bool IsReady() const { return isReady; }
    std::string Error() const { return error; }

    // Takes in arrivals, removals and input changes; true when a controller came or went.
    bool Refresh();
    std::vector<ControllerState> States() const;
    std::vector<std::string> Names() const;

private:
    struct Opened;
    std::vector<std::unique_ptr<Opened>> opened;
    bool isReady = false;
    std::string error;
};
