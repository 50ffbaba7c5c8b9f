#include "platform/message_box.h"

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MessageBox, WritesToStderrWhenNoDisplayIsThere) {
    ScopedVariable driver("SDL_VIDEODRIVER", "dummy");
    ::testing::internal::CaptureStderr();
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
    SetMessageBoxHandler(nullptr);
    EXPECT_EQ(shown, std::vector<std::string>{"ERROR|text"});
}

}  // namespace
