/*
 * Checks where message boxes go: to standard error without a display, or to a handler when one is
 * set. The handler is shared by the whole process, so each test that sets one removes it again.
 */
#include "platform/message_box.h"

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MessageBox, WritesToStderrWhenNoDisplayIsThere) {
    ScopedVariable driver("SDL_VIDEODRIVER", "dummy");
    ::testing::internal::CaptureStderr();
    // The caption becomes a prefix, dropped when empty; carriage returns vanish, and a final line
    // break is not doubled.
    ShowMessageBox("first line\r\nsecond line", "ERROR");
    ShowMessageBox("no caption\r\n", "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR: first line\nsecond line\nno caption\n");
}

TEST(MessageBox, AHandlerTakesTheBoxesInstead) {
    std::vector<std::string> shown;
    SetMessageBoxHandler([&](std::string_view text, std::string_view caption) {
        shown.push_back(std::string(caption) + "|" + std::string(text));
    });
    ::testing::internal::CaptureStderr();
    ShowMessageBox("text", "ERROR");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The handler refers to this test's local variables, so it must be gone before they are.
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"ERROR|text"});
}

TEST(MessageBox, BoxesFromSeveralThreadsComeOneAfterTheOther) {
    std::atomic<int> showing{0};
    // Plain integers are enough only because boxes are shown one at a time; the atomic counter
    // detects any overlap.
    int overlaps = 0, shown = 0;
    SetMessageBoxHandler([&](std::string_view, std::string_view) {
        if (showing.fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();
        ++shown;
        showing.fetch_sub(1);
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) ShowMessageBox("Fatal Error", "reader", MessageBoxIcon::kError);
        });
    for (std::thread& thread : threads) thread.join();
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(shown, 800);
}

}  // namespace
