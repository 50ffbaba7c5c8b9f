#include "platform/open_file_dialog.h"

#include "platform/message_box.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A folder that stands for PATH, holding fake choosers: shell scripts that write their
// arguments one per line to a file and answer as the script says.
class Choosers : public ::testing::Test {
protected:
    Choosers() {
        SetMessageBoxHandler([this](std::string_view text, std::string_view) { boxes.push_back(std::string(text)); });
    }
    ~Choosers() override { SetMessageBoxHandler(nullptr); }

    void Install(const std::string& program, const std::string& answer) {
        const std::string path = folder / program;
        WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + folder / "arguments" +
                            "'\n" + answer + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::vector<std::string> Arguments() {
        std::vector<std::string> lines;
        std::string text = ReadFile(folder / "arguments"), line;
        for (char c : text) {
            if (c != '\n') line += c;
            else lines.push_back(std::exchange(line, {}));
        }
        return lines;
    }

    TempFolder folder;
    ScopedVariable path{"PATH", folder.path.c_str()};
    ScopedVariable display{"DISPLAY", ":7"};
    std::vector<std::string> boxes;
};

// The title goes to the chooser as one argument, however it reads to a shell.
constexpr char kTitle[] = "Open $(touch injected) 'x' ; y";

TEST_F(Choosers, TheChosenFileComesBackAndCancelOrAFailureGivesNone) {
    const struct {
        const char* answer;
        std::string chosen;
        size_t boxes;
    } cases[] = {
        {"printf '/home/user/my program.bin\\n'; exit 0", "/home/user/my program.bin", 0},
        {"exit 1", "", 0},  // the user cancelled
        {"exit 5", "", 1},
        {"kill -9 $$", "", 1},
    };
    for (const auto& c : cases) {
        boxes.clear();
        Install("zenity", c.answer);
        EXPECT_EQ(AskForFileToOpen(kTitle), c.chosen) << c.answer;
        EXPECT_EQ(boxes.size(), c.boxes) << c.answer;
        EXPECT_EQ(Arguments(), (std::vector<std::string>{"--file-selection", std::string("--title=") + kTitle}));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "injected")) << "no shell read the title";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("zenity ended with an error"), std::string::npos) << boxes[0];
}

TEST_F(Choosers, KdialogServesWhenZenityIsMissing) {
    Install("kdialog", "echo /tmp/chosen.bin");
    ScopedCurrentFolder current{folder.path};
    EXPECT_EQ(AskForFileToOpen(kTitle), "/tmp/chosen.bin");
    EXPECT_EQ(Arguments(), (std::vector<std::string>{"--title", kTitle, "--getopenfilename", folder.path + "/"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Choosers, WithoutAChooserOrADisplayABoxSaysWhy) {
    EXPECT_EQ(AskForFileToOpen(kTitle), "");
    EXPECT_EQ(boxes, std::vector<std::string>{
                         "No file chooser is installed: install zenity or kdialog to choose a file."});

    Install("zenity", "echo /tmp/chosen.bin");
    ScopedVariable noX11{"DISPLAY", nullptr};
    ScopedVariable noWayland{"WAYLAND_DISPLAY", nullptr};
    boxes.clear();
    EXPECT_EQ(AskForFileToOpen(kTitle), "");
    EXPECT_EQ(boxes, std::vector<std::string>{"No file can be chosen: there is no display for the file chooser."});
    EXPECT_FALSE(std::filesystem::exists(folder / "arguments")) << "the chooser was not started";
}

TEST_F(Choosers, AHandlerAnswersInsteadOfTheDesktop) {
    Install("zenity", "echo /tmp/desktop.bin");
    std::vector<std::string> titles;
    SetOpenFileHandler([&](std::string_view title) {
        titles.emplace_back(title);
        return std::string("/tmp/scripted.bin");
    });
    EXPECT_EQ(AskForFileToOpen("Open"), "/tmp/scripted.bin");
    SetOpenFileHandler(nullptr);
    EXPECT_EQ(titles, std::vector<std::string>{"Open"});
    EXPECT_FALSE(std::filesystem::exists(folder / "arguments"));
    EXPECT_EQ(AskForFileToOpen("Open"), "/tmp/desktop.bin");
}

}  // namespace
