#pragma once

#include "platform/game_controllers.h"
#include "platform/key_injection.h"
#include "tools/joytokey/profile.h"

#include <array>
#include <cstdint>
#include <set>
#include <vector>

static_assert(kAxisCount == kGamepadAxisCount && kButtonCount == kGamepadButtonCount);

// The inputs of a state that count as held: a stick direction or trigger beyond half its
// travel, a button down; the direction pad holds the left stick's directions.
std::array<bool, kInputCount> HeldInputs(const ControllerState& state);

// Presses and releases keys as the controllers' inputs change: a key is down while any input
// bound to it is held.
class KeyMapper {
public:
    KeyMapper(const Profile& profile, KeySink& sink) : profile(profile), sink(sink) {}
    ~KeyMapper() { ReleaseAll(); }

    // The controllers as they are now, Joystick 1 first; controllers the profile has no
    // section for press nothing.
    void Update(const std::vector<ControllerState>& controllers);
    // Lets go of every key still down.
    void ReleaseAll() { Update({}); }

private:
    const Profile& profile;
    KeySink& sink;
    std::set<int> down;
};
