#pragma once

#include "tools/joytokey/key_mapper.h"

#include <memory>
#include <string>
#include <vector>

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
