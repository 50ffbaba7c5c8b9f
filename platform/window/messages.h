#pragma once

#include <cstdint>
#include <cstddef>
#include <deque>
#include <vector>

// The window's messages: what the screen, keyboard and mouse report, queued in order for the
// program's loop, which takes them one at a time.
namespace window {

enum MessageId : uint32_t {
    kMessageNone,
    kMessageClose,          // the user closes the window
    kMessageQuit,           // the loop ends; value = exit code
    kMessageKeyDown,        // value = key code; data bit 30 set on auto-repeat
    kMessageSystemKeyDown,  // a key pressed while Alt is held, the same values
    kMessageCommand,        // value low 16 bits = command identifier
    kMessageActivate,       // value 0 = the window lost the focus, 1 = gained it
    kMessageLeftButtonDown, // data = x | y << 16 in the client area
    kMessageMouseMove,      // data = x | y << 16
    kMessageSize,           // data = width | height << 16 of the client area
    kMessagePaint,          // the window must be drawn again
};

struct Message {
    MessageId id = kMessageNone;
    uintptr_t value = 0;
    intptr_t data = 0;
    bool operator==(const Message&) const = default;
};

constexpr intptr_t kRepeatBit = intptr_t(1) << 30;
constexpr intptr_t PackPoint(int x, int y) { return intptr_t(uint16_t(x)) | intptr_t(uint16_t(y)) << 16; }

// Key codes, as the display code's key tables number them.
enum Key : uint32_t {
    kKeyBackspace = 0x08,
    kKeyTab = 0x09,
    kKeyReturn = 0x0D,
    kKeyShift = 0x10,
    kKeyControl = 0x11,
    kKeyAlt = 0x12,
    kKeyPause = 0x13,
    kKeyEscape = 0x1B,
    kKeySpace = 0x20,
    kKeyPageUp = 0x21,
    kKeyPageDown = 0x22,
    kKeyEnd = 0x23,
    kKeyHome = 0x24,
    kKeyLeft = 0x25,
    kKeyUp = 0x26,
    kKeyRight = 0x27,
    kKeyDown = 0x28,
    kKeyInsert = 0x2D,
    kKeyDelete = 0x2E,
    kKey0 = 0x30,  // '0' to '9' are 0x30 to 0x39
    kKeyA = 0x41,  // 'A' to 'Z' are 0x41 to 0x5A
    kKeyF1 = 0x70, // F1 to F12 are 0x70 to 0x7B
};

// A key combination that stands for a command.
struct Accelerator {
    uint32_t key;
    bool withAlt;
    uint16_t command;
};

// When message is a key press matching one of the accelerators (Alt held or not as it
// says), gives the command message it stands for.
bool TranslateAccelerator(const std::vector<Accelerator>& table, const Message& message,
                          Message* command);

class MessageQueue;

// What feeds the queue: the screen's events, or nothing in headless runs (tests post).
class MessageSource {
public:
    virtual ~MessageSource() = default;
    // Posts every message that has arrived since the last call.
    virtual void Pump(MessageQueue& queue) = 0;
};

class HeadlessMessageSource : public MessageSource {
public:
    void Pump(MessageQueue&) override {}
};

// The queue of one window's messages; main thread only.
class MessageQueue {
public:
    explicit MessageQueue(MessageSource& source) : source(source) {}

    void Post(const Message& message) { messages.push_back(message); }
    // Posts the quit message with the exit code.
    void PostQuit(int exitCode) { Post({kMessageQuit, uintptr_t(exitCode), 0}); }
    // Takes the oldest message after pumping the source; false when there is none.
    bool Take(Message* message);
    // Looks at the oldest message without taking it.
    bool Peek(Message* message);
    size_t Size() const { return messages.size(); }

private:
    MessageSource& source;
    std::deque<Message> messages;
};

}  // namespace window
