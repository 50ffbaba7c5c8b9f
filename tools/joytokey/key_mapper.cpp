/*
 * Turns controller states into key presses and releases. Update gathers the keys of every held
 * input on all profiled controllers into one set, compares it with the keys left down by the call
 * before and sends the sink just the difference, so a key bound to two inputs stays down until
 * both are let go.
 */
#include "tools/joytokey/key_mapper.h"

#include <algorithm>
#include <iterator>

namespace {

// Half of a stick's or trigger's travel.
constexpr int kThreshold = 16384;

}  // namespace

std::array<bool, kInputCount> HeldInputs(const ControllerState& state) {
    std::array<bool, kInputCount> held{};
    for (int axis = 1; axis <= kAxisCount; ++axis) {
        int value = state.axes[size_t(axis - 1)];
        held[size_t(AxisInput(axis, false))] = value <= -kThreshold;
        held[size_t(AxisInput(axis, true))] = value >= kThreshold;
    }
    // The pad is joined to axes 1 and 2 by OR, so a centred stick does not cancel it.
    held[size_t(AxisInput(1, false))] = held[size_t(AxisInput(1, false))] || state.isPadLeft;
    held[size_t(AxisInput(1, true))] = held[size_t(AxisInput(1, true))] || state.isPadRight;
    held[size_t(AxisInput(2, false))] = held[size_t(AxisInput(2, false))] || state.isPadUp;
    held[size_t(AxisInput(2, true))] = held[size_t(AxisInput(2, true))] || state.isPadDown;
    for (int button = 1; button <= kButtonCount; ++button)
        held[size_t(ButtonInput(button))] = state.buttons[size_t(button - 1)];
    return held;
}

void KeyMapper::Update(const std::vector<ControllerState>& controllers) {
    std::set<int> wanted;
    for (size_t i = 0; i < controllers.size() && i < profile.joysticks.size(); ++i) {
        std::array<bool, kInputCount> held = HeldInputs(controllers[i]);
        for (size_t input = 0; input < held.size(); ++input)
            if (held[input]) wanted.insert(profile.joysticks[i][input].begin(), profile.joysticks[i][input].end());
    }
    std::vector<int> released, pressed;
    // Both differences need sorted ranges, which std::set gives. Releases go out before presses.
    std::set_difference(down.begin(), down.end(), wanted.begin(), wanted.end(), std::back_inserter(released));
    std::set_difference(wanted.begin(), wanted.end(), down.begin(), down.end(), std::back_inserter(pressed));
    for (int code : released) sink.Key(code, false);
    for (int code : pressed) sink.Key(code, true);
    down = std::move(wanted);
}
