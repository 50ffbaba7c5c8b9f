/*
 * Checks the path from input to messages and the windows that messages come from. SDL events are
 * translated into window messages, an accelerator table turns some key messages into commands, and
 * a queue hands out posted messages as well as those its source pumps in. The window tests then
 * run a real SDL window, where one can be created, and a headless one that keeps what it was told
 * so that a test can read it back.
 */
#include "platform/window/messages.h"
#include "platform/window/sdl_events.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using window::Message;

// Builds a key press by hand. The braces zero the whole event first, so the fields not set here
// are zero and not leftover memory.
SDL_Event Key(SDL_Keycode key, uint16_t modifiers = 0, bool isRepeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.mod = modifiers;
    event.key.repeat = isRepeat;
    return event;
}

SDL_Event WindowEvent(uint8_t what, int data1 = 0, int data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = what;
    event.window.data1 = data1;
    event.window.data2 = data2;
    return event;
}

SDL_Event Button(uint8_t button, int x, int y) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = button;
    event.button.x = x;
    event.button.y = y;
    return event;
}

// Letters arrive as their capital's code: SDLK_x is 0x78 but the message carries 0x58. Either Alt
// key held down changes the message to the system kind, and so does pressing Alt itself, even with
// no modifier in the event. Points are packed with x in the low 16 bits and y above them, so a
// click at 10, 20 gives 10 + 20 * 65536 = 1310730. Events with no counterpart give nullopt, not an
// empty message.
TEST(WindowMessages, SdlEventsBecomeTheMessagesTheDisplayCodeHandles) {
    struct Case {
        const char* name;
        SDL_Event event;
        std::optional<Message> expected;
    };
    const Case cases[] = {
        {"letter", Key(SDLK_x), Message{window::kMessageKeyDown, 0x58, 0}},
        {"digit", Key(SDLK_1), Message{window::kMessageKeyDown, 0x31, 0}},
        {"function key", Key(SDLK_F3), Message{window::kMessageKeyDown, 0x72, 0}},
        {"auto-repeat", Key(SDLK_1, 0, true), Message{window::kMessageKeyDown, 0x31, window::kRepeatBit}},
        {"escape", Key(SDLK_ESCAPE), Message{window::kMessageKeyDown, 0x1B, 0}},
        {"alt+enter", Key(SDLK_RETURN, KMOD_LALT), Message{window::kMessageSystemKeyDown, 0x0D, 0}},
        {"alt+x", Key(SDLK_x, KMOD_RALT), Message{window::kMessageSystemKeyDown, 0x58, 0}},
        {"alt itself", Key(SDLK_LALT), Message{window::kMessageSystemKeyDown, 0x12, 0}},
        {"a key without a code", Key(SDLK_CAPSLOCK), std::nullopt},
        {"focus gained", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), Message{window::kMessageActivate, 1, 0}},
        {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), Message{window::kMessageActivate, 0, 0}},
        {"close", WindowEvent(SDL_WINDOWEVENT_CLOSE), Message{window::kMessageClose, 0, 0}},
        {"resized", WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 640, 480),
         Message{window::kMessageSize, 0, window::PackPoint(640, 480)}},
        {"exposed", WindowEvent(SDL_WINDOWEVENT_EXPOSED), Message{window::kMessagePaint, 0, 0}},
        {"left click", Button(SDL_BUTTON_LEFT, 10, 20),
         Message{window::kMessageLeftButtonDown, 0, 10 | 20 << 16}},
        {"right click", Button(SDL_BUTTON_RIGHT, 10, 20), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(window::TranslateSdlEvent(c.event), c.expected) << c.name;
    // A quit event belongs to no window, yet it must end in the same message as the window's close
    // event.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EQ(window::TranslateSdlEvent(quit), (Message{window::kMessageClose, 0, 0})) << "Ctrl+C closes";
}

TEST(WindowMessages, AcceleratorsTurnKeyCombinationsIntoCommands) {
    // The flag in the middle asks for the system kind of key message, the one sent with Alt.
    // Return is listed with true, so a plain Return gives no command while Alt+Return gives 40003.
    // Two entries may share a command, as Escape and 0x58 do with 40006.
    const std::vector<window::Accelerator> table = {
        {window::kKeyEscape, false, 40006}, {window::kKeyReturn, true, 40003}, {0x58, true, 40006}};
    struct Case {
        Message key;
        int command;  // -1: not translated
    };
    // The repeat bit does not stop a match, so a held key keeps giving its command. The last case
    // carries Escape's code in a mouse message: the kind of message must match too, not just the
    // value.
    const Case cases[] = {
        {{window::kMessageKeyDown, window::kKeyEscape, 0}, 40006},
        {{window::kMessageSystemKeyDown, window::kKeyReturn, 0}, 40003},
        {{window::kMessageKeyDown, window::kKeyReturn, 0}, -1},
        {{window::kMessageSystemKeyDown, 0x58, window::kRepeatBit}, 40006},
        {{window::kMessageKeyDown, 0x58, 0}, -1},
        {{window::kMessageLeftButtonDown, window::kKeyEscape, 0}, -1},
    };
    for (const Case& c : cases) {
        Message command;
        bool isTranslated = window::TranslateAccelerator(table, c.key, &command);
        EXPECT_EQ(isTranslated, c.command >= 0) << c.key.value;
        // The command is read only after a match, since the cases without one promise nothing
        // about its content.
        if (isTranslated) {
            EXPECT_EQ(command, (Message{window::kMessageCommand, uintptr_t(c.command), 0}));
        }
    }
}

// The headless source supplies nothing, so the first queue holds just what is posted to it.
TEST(WindowMessages, TheQueueHandsOutPostedAndPumpedMessagesInOrder) {
    window::HeadlessMessageSource headless;
    window::MessageQueue queue(headless);
    Message message;
    EXPECT_FALSE(queue.Take(&message));
    queue.Post({window::kMessageKeyDown, 0x31, 0});
    queue.PostQuit(3);
    ASSERT_TRUE(queue.Peek(&message));
    EXPECT_EQ(message.id, window::kMessageKeyDown);
    // Peek left the key message in place, so this Take gets it again and the next one reaches the
    // quit message, which carries the exit code 3 as its value.
    ASSERT_TRUE(queue.Take(&message));
    ASSERT_TRUE(queue.Take(&message));
    EXPECT_EQ(message, (Message{window::kMessageQuit, 3, 0}));
    EXPECT_FALSE(queue.Take(&message));

    // SDL's events arrive through the pump.
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    window::SdlMessageSource sdl;
    window::MessageQueue fed(sdl);
    SDL_Event key = Key(SDLK_F4);
    // The events go into SDL's own queue, not into fed. They reach it when Take pumps the source,
    // and must come out in the order they were pushed.
    SDL_PushEvent(&key);
    SDL_Event focus = WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    SDL_PushEvent(&focus);
    ASSERT_TRUE(fed.Take(&message));
    EXPECT_EQ(message, (Message{window::kMessageKeyDown, 0x73, 0}));
    ASSERT_TRUE(fed.Take(&message));
    EXPECT_EQ(message, (Message{window::kMessageActivate, 0, 0}));
    EXPECT_FALSE(fed.Take(&message));
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST(ScreenWindow, ShowsFramesAndTakesSizesOnSdlsDummyDisplay) {
    std::string error;
    auto screen = window::CreateScreenWindow("vestrel test", "vestrel", {64, 48}, &error);
    // A machine without a usable display skips the test instead of failing it.
    if (!screen) GTEST_SKIP() << "no window: " << error;
    EXPECT_EQ(screen->ClientSize(), (window::Size{64, 48}));
    // The buffer must hold width times height pixels, here 768. The frame is smaller than the 64
    // by 48 client area, so the two sizes need not agree.
    std::vector<uint32_t> frame(32 * 24, 0x336699);
    screen->Frames().ShowFrame(frame.data(), 32, 24);
    screen->Frames().ShowFrame(frame.data(), 32, 24);
    screen->SetClientSize({80, 60});
    screen->SetTitle("renamed");
    EXPECT_EQ(screen->ClientSize(), (window::Size{80, 60}));
    // A least size grows the window to it at once and holds later sizes at or above it.
    screen->SetMinimumSize({100, 100});
    EXPECT_EQ(screen->ClientSize(), (window::Size{100, 100}));
    // Width and height are held to the least size separately: 50 rises to 100 while 120 stays.
    screen->SetClientSize({50, 120});
    EXPECT_EQ(screen->ClientSize(), (window::Size{100, 120}));
    screen->SetClientSize({600, 480});
    EXPECT_EQ(screen->ClientSize(), (window::Size{600, 480}));
    window::MessageQueue queue(screen->Messages());
    Message message;
    // Empties the queue without checking what is in it; the test requires only that the window's
    // messages can be taken until none are left.
    while (queue.Take(&message)) {
    }
}

TEST(ScreenWindow, TheHeadlessWindowRecordsWhatIsAskedOfIt) {
    window::HeadlessWindow headless({640, 480});
    headless.SetTitle("Morvanti Saturn");
    headless.SetClientSize({704, 528});
    headless.SetMinimumSize({100, 100});
    headless.MoveTo(160, 120);
    headless.SetFullscreen(true, {800, 600});
    EXPECT_EQ(headless.title, "Morvanti Saturn");
    EXPECT_EQ(headless.ClientSize(), (window::Size{704, 528}));
    EXPECT_EQ(headless.minimumSize, (window::Size{100, 100}));
    EXPECT_TRUE(headless.isFullscreen);
    // The fullscreen size is kept apart from the client size, which still reads 704 by 528 after
    // the switch.
    EXPECT_EQ(headless.fullscreenSize, (window::Size{800, 600}));
    uint32_t pixel = 0x123456;
    // A single variable serves as a whole frame of one pixel, which Pixel then reads back.
    headless.Frames().ShowFrame(&pixel, 1, 1);
    EXPECT_EQ(headless.FrameCount(), 1);
    EXPECT_EQ(headless.Pixel(0, 0), 0x123456u);
}

}  // namespace
