#pragma once

#include "tools/joytokey/profile.h"

#include <array>
#include <cstdint>
#include <set>
#include <vector>

// Where key presses go: the display's input, or a test's record.
class KeySink {
public:
    virtual ~KeySink() = default;
    // code is a stored keyboard code; isDown false releases the key.
    virtual void Key(int code, bool isDown) = 0;
};

// What one controller holds at a moment, in the profile's numbering.
struct ControllerState {
    // Sticks -32768 (left, up) to 32767; triggers 0 to 32767.
    std::array<int16_t, kAxisCount> axes{};
    std::array<bool, kButtonCount> buttons{};
    bool isPadUp = false, isPadDown = false, isPadLeft = false, isPadRight = false;
};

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
