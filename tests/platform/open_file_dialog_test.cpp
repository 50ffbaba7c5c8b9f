#include "platform/open_file_dialog.h"

#include "platform/message_box.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <sys/stat.h>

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

// A printf command that writes bytes exactly, each as an octal escape, and a line break.
std::string PrintExactly(std::string_view bytes) {
    std::string command = "printf '";
    for (unsigned char byte : bytes) {
        char escape[5];
        std::snprintf(escape, sizeof escape, "\\%03o", byte);
        command += escape;
    }
    return command + "\\n'";
}

// Whatever bytes a name holds, it comes back as the chooser wrote it, without the line break
// that ends the answer; the longest path (PATH_MAX - 1 bytes) fits.
TEST_F(Choosers, EveryNameArrivesByteForByte) {
    const std::string names[] = {
        "/home/user/my program.bin",
        "/tmp/it's \"quoted\" $(x).bin",
        "/tmp/two\nlines.bin",
        "/tmp/ends with a break\n",
        "-rf.bin",
        "/tmp/\xff\xfe\x80.bin",
        "/" + std::string(PATH_MAX - 2, 'a'),
    };
    for (const std::string& name : names) {
        Install("zenity", PrintExactly(name) + "; exit 0");
        EXPECT_EQ(AskForFileToOpen(kTitle), name) << testing::PrintToString(name.substr(0, 40));
    }
    EXPECT_TRUE(boxes.empty());
}

// A chooser whose answer is no whole name gives no file and a box that says why, and is not
// waited for past its own end: one that prints without end is stopped at a path's length,
// and a child of it that keeps the output open (and writes "late" once this test lets it,
// after the answer came) neither holds the answer back nor joins it.
TEST_F(Choosers, AnAnswerThatIsNoWholeNameIsRefusedAndNothingWaitsPastTheChooser) {
    const std::string late = folder / "late";
    ASSERT_EQ(::mkfifo(late.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::string answer;
        std::string chosen;
        const char* box;
    } cases[] = {
        {"endless", "while :; do echo /tmp/endless.bin; done", "", "answered with more than a file name (over 4096 bytes)"},
        {"over-long", PrintExactly("/" + std::string(PATH_MAX - 1, 'a')) + "; exit 0", "",
         "answered with more than a file name (over 4096 bytes)"},
        {"cut short", "printf /tmp/cut.bin; exit 0", "", "gave no whole file name"},
        {"silent", "exit 0", "", "gave no whole file name"},
        {"child writes late", "(read go < '" + late + "'; echo late) & echo /tmp/chosen.bin; exit 0", "/tmp/chosen.bin",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        Install("zenity", c.answer);
        EXPECT_EQ(AskForFileToOpen(kTitle), c.chosen);
        if (c.box) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(c.box), std::string::npos) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
    // Now the child may write; the answer was taken before.
    std::ofstream(late) << "go\n";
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
