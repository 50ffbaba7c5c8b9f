/*
 * Matches key presses against a table of accelerators, and hands out a queue's messages oldest
 * first, pumping its source at each look.
 */
#include "platform/window/messages.h"

namespace window {

// The first matching entry wins. A null command only asks whether there is a match.
bool TranslateAccelerator(const std::vector<Accelerator>& table, const Message& message,
                          Message* command) {
    if (message.id != kMessageKeyDown && message.id != kMessageSystemKeyDown) return false;
    bool isAltHeld = message.id == kMessageSystemKeyDown;
    for (const Accelerator& accelerator : table) {
        if (accelerator.key == message.value && accelerator.withAlt == isAltHeld) {
            if (command) *command = {kMessageCommand, accelerator.command, 0};
            return true;
        }
    }
    return false;
}

// Peek does the pumping and copying, so a null message simply drops the oldest.
bool MessageQueue::Take(Message* message) {
    if (!Peek(message)) return false;
    messages.pop_front();
    return true;
}

bool MessageQueue::Peek(Message* message) {
    source.Pump(*this);
    if (messages.empty()) return false;
    if (message) *message = messages.front();
    return true;
}

}  // namespace window
