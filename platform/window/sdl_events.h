#pragma once

// Inside the platform layer only: how SDL's events become window messages.
#include "platform/window/messages.h"

#include <SDL.h>

#include <optional>

namespace window {

// The key code of an SDL key; 0 for keys without one.
uint32_t KeyCodeOf(SDL_Keycode key);

// The message an SDL event stands for, if any.
std::optional<Message> TranslateSdlEvent(const SDL_Event& event);

// Pumps SDL's event queue into a message queue.
class SdlMessageSource : public MessageSource {
public:
    void Pump(MessageQueue& queue) override;
};

}  // namespace window
