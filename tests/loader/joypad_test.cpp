/*
 * Checks how player 1's keys become the profile mmconf.cfg, and how the joytokey tool is set up,
 * started and ended. The tests call WriteJoyFile, RunPad and EndJoyToKey directly or click Button5
 * and Button11, with the form pointed at a temporary emulator folder. A shell script installed as
 * the tool appends what it sees to a record file, and the tests read that file to learn where and
 * with which settings it ran. Settings are written before the tool starts, so a failed write means
 * no record at all.
 */
#include "tests/loader/loader_fixture.h"
#include "tests/process_status.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <sys/stat.h>

namespace {

// The profile written from player 1's default keys into a folder that had none.
constexpr char kDefaultProfile[] =
    "[General]\n"
    "FileVersion=37\n"
    "NumberOfJoysticks=1\n"
    "\n"
    "[Joystick 1]\n"
    "Axis1n=1, 41:00:00,  0\n"
    "Axis1p=1, 44:00:00,  0\n"
    "Axis2n=1, 57:00:00,  0\n"
    "Axis2p=1, 53:00:00,  0\n"
    "Button01=1, 42:00:00,  0\n"
    "Button02=1, 4E:00:00,  0\n"
    "Button03=1, 4D:00:00,  0\n"
    "Button04=1, 47:00:00,  0\n"
    "Button05=1, 48:00:00,  0\n"
    "Button06=1, 4A:00:00,  0\n"
    "Button07=1, 54:00:00,  0\n"
    "Button08=1, 55:00:00,  0\n"
    "Button09=1, 0D:00:00,  0\n";

class JoypadTest : public LoaderTest {
protected:
    JoypadTest() : emulator(temp / "emulator folder/") {
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        std::filesystem::create_directories(emulator);
    }

    std::unique_ptr<TLoaderByDervo> StartBesideEmulator() {
        auto form = Start();
        // Set after Start() and before any call that writes, since the profile and the tool's
        // settings both go to this folder.
        form->EmulatorFolder = emulator;
        return form;
    }

    // A stand-in for the tool in the loader's folder: it notes its folder, its arguments and
    // how its settings ask it to start, then runs the given shell command.
    void InstallTool(const std::string& then) {
        // Each start appends three lines: the working folder, the argument count and the
        // StartIconified line. The grep uses a relative name, so it finds the settings only if the
        // tool was started in their folder. The given command comes last, so the notes are
        // complete before it runs and its exit code becomes the tool's.
        std::string tool = own + "joytokey";
        WriteFile(tool, "#!/bin/sh\n"
                        "{ pwd; echo \"$#\"; grep StartIconified JoyToKey.ini; } >> '" + Record() + "'\n" +
                            then + "\n");
        ::chmod(tool.c_str(), 0755);
    }
    std::string Record() const { return temp / "tool record"; }
    // What the tool noted, once it has noted lines lines (a tool that keeps running is
    // looked at while it runs).
    std::string WaitForRecord(int lines) const {
        // The tool writes from its own process, so the file is polled until enough newlines are
        // there; a half-written line does not count. On a timeout the test is marked failed but
        // goes on with whatever was noted.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const std::string record = ReadFile(Record());
                return std::count(record.begin(), record.end(), '\n') >= lines;
            },
            int(std::chrono::milliseconds(kHangGuard).count())));
        return ReadFile(Record());
    }

    // Ends in '/', because file names are appended to it directly.
    std::string emulator;
};

TEST_F(JoypadTest, AutoConfigureWritesTheProfileFromPlayerOnesKeys) {
    auto form = StartBesideEmulator();
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    EXPECT_EQ(ReadFile(emulator + "mmconf.cfg"), kDefaultProfile);
    QTest::mouseClick(form->Button5, Qt::LeftButton);
    EXPECT_EQ(ReadFile(emulator + "mmconf.cfg"), kDefaultProfile);  // the same file again

    // Keys changed in memory count before they are saved; a code no key has presses nothing,
    // and a cursor key is named by its own virtual-key code.
    form->P1Keys[0] = "200";
    // This entry feeds Button01, and 84 is the code without a key: it must come out as 00, not
    // keep the default 42.
    form->P1Keys[4] = "84";
    form->P1Keys[12] = "156";
    ASSERT_TRUE(form->WriteJoyFile());
    std::string profile = ReadFile(emulator + "mmconf.cfg");
    // The first entry feeds Axis2n: 200 becomes hex 26, the virtual-key code of cursor up, in
    // place of the default 57.
    EXPECT_NE(profile.find("Axis2n=1, 26:00:00,  0\n"), std::string::npos);
    EXPECT_NE(profile.find("Button01=1, 00:00:00,  0\n"), std::string::npos);
    // The code 156 gives 0D, the same value Button09 has by default.
    EXPECT_NE(profile.find("Button09=1, 0D:00:00,  0\n"), std::string::npos);
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(JoypadTest, ProfileAndSettingsKeepWhatElseTheyHold) {
    // An older profile with CRLF line ends, a key of its own in two sections and a second
    // joystick, to show what an update leaves alone.
    WriteFile(emulator + "mmconf.cfg",
              "; set up in the tool\r\n"
              "[General]\r\nFileVersion=36\r\nNumberOfJoysticks=2\r\nDisplayMode=1\r\n\r\n"
              "[Joystick 1]\r\nAxis1n=1, 25:00:00,  0\r\nThreshold=20\r\n\r\n"
              "[Joystick 2]\r\nButton01=1, 20:00:00,  0\r\n");
    WriteFile(emulator + "JoyToKey.ini", "[LastStatus]\nFileName=other\nWindowX=40\n[Options]\nTray=1\n");
    InstallTool("exit 0");
    auto form = StartBesideEmulator();
    ASSERT_TRUE(form->WriteJoyFile());
    // Axis1n is changed where it stands, from 25 to 41, and Threshold keeps its place after it.
    // The keys the section lacked follow at its end.
    std::string joystick1;
    for (const char* line : {"Axis1n=1, 41:00:00,  0", "Threshold=20", "Axis1p=1, 44:00:00,  0",
                             "Axis2n=1, 57:00:00,  0", "Axis2p=1, 53:00:00,  0", "Button01=1, 42:00:00,  0",
                             "Button02=1, 4E:00:00,  0", "Button03=1, 4D:00:00,  0", "Button04=1, 47:00:00,  0",
                             "Button05=1, 48:00:00,  0", "Button06=1, 4A:00:00,  0", "Button07=1, 54:00:00,  0",
                             "Button08=1, 55:00:00,  0", "Button09=1, 0D:00:00,  0"})
        joystick1 += std::string(line) + "\r\n";
    // The version goes from 36 to 37 and the joystick count from 2 to 1, yet the [Joystick 2]
    // section stays. Added lines take the file's CRLF and go before the blank line that closes the
    // section.
    EXPECT_EQ(ReadFile(emulator + "mmconf.cfg"),
              "; set up in the tool\r\n"
              "[General]\r\nFileVersion=37\r\nNumberOfJoysticks=1\r\nDisplayMode=1\r\n\r\n"
              "[Joystick 1]\r\n" + joystick1 + "\r\n"
              "[Joystick 2]\r\nButton01=1, 20:00:00,  0\r\n");

    ASSERT_TRUE(form->RunPad());
    // Waiting for all three lines lets the script finish its grep before EndJoyToKey can end it.
    WaitForRecord(3);
    form->EndJoyToKey();
    EXPECT_EQ(ReadFile(emulator + "JoyToKey.ini"),
              "[LastStatus]\nFileName=mmconf\nWindowX=40\nStartIconified=1\n[Options]\nTray=1\n");
    // The second start changes StartIconified from 1 to 0 in the same line instead of adding
    // another.
    QTest::mouseClick(form->Button11, Qt::LeftButton);
    EXPECT_EQ(ReadFile(emulator + "JoyToKey.ini"),
              "[LastStatus]\nFileName=mmconf\nWindowX=40\nStartIconified=0\n[Options]\nTray=1\n");
}

TEST_F(JoypadTest, ManualSetUpWaitsForTheToolInTheEmulatorFolder) {
    // Long enough that a click which did not wait would still find the process running below.
    InstallTool("sleep 0.3");
    auto form = StartBesideEmulator();
    form->show();
    QTest::mouseClick(form->Button11, Qt::LeftButton);
    ASSERT_NE(form->JoyToKeyProcess, nullptr);
    EXPECT_EQ(form->JoyToKeyProcess->state(), QProcess::NotRunning);  // it returned when the tool ended
    EXPECT_EQ(form->JoyToKeyProcess->exitCode(), 0);
    // pwd prints no final slash, so it is cut from the expected folder. No wait is needed here, as
    // the tool has already ended.
    EXPECT_EQ(ReadFile(Record()), emulator.substr(0, emulator.size() - 1) + "\n0\nStartIconified=0\n");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ReadIniText(emulator + "JoyToKey.ini", "LastStatus", "FileName", "", 100), "mmconf");
}

TEST_F(JoypadTest, ToolStartedForARunLivesUntilItIsEnded) {
    // With exec the sleep takes over the shell's process, so ending that process leaves no sleep
    // behind.
    InstallTool("exec sleep 300");  // until it is ended; the five minutes only end a stray one
    auto form = StartBesideEmulator();
    form->EndJoyToKey();  // nothing started yet: no effect
    EXPECT_EQ(form->JoyToKeyProcess, nullptr);
    ASSERT_TRUE(form->RunPad());
    ASSERT_NE(form->JoyToKeyProcess, nullptr);
    EXPECT_EQ(WaitForRecord(3), emulator.substr(0, emulator.size() - 1) + "\n0\nStartIconified=1\n");
    EXPECT_EQ(form->JoyToKeyProcess->state(), QProcess::Running);
    form->EndJoyToKey();
    // Checked without waiting, so EndJoyToKey may return only once the process is gone.
    EXPECT_EQ(form->JoyToKeyProcess->state(), QProcess::NotRunning);
    EXPECT_EQ(form->JoyToKeyProcess->exitStatus(), QProcess::CrashExit);  // ended by its signal
    form->EndJoyToKey();  // already ended: no effect
}

TEST_F(JoypadTest, MissingToolIsNoError) {
    auto form = StartBesideEmulator();
    form->show();
    // True although no tool is installed: a missing tool counts as success, unlike settings that
    // cannot be written.
    EXPECT_TRUE(form->RunPad());
    QTest::mouseClick(form->Button11, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(JoypadTest, UnwritableFolderStopsAtTheFirstKey) {
    // The tool is installed so that the missing record below shows the failed write stopped the
    // start, not a lack of anything to start.
    InstallTool("exit 0");
    auto form = StartBesideEmulator();
    form->show();
    form->EmulatorFolder = temp / "missing/";
    EXPECT_FALSE(form->WriteJoyFile());
    EXPECT_FALSE(form->RunPad());
    QTest::mouseClick(form->Button11, Qt::LeftButton);
    EXPECT_TRUE(form->isVisible());
    // One message for each of the three attempts, though each has several keys to write: the first
    // failure ends the attempt.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Unable to write to " + temp / "missing/mmconf.cfg",
                                                          "Unable to write to " + temp / "missing/JoyToKey.ini",
                                                          "Unable to write to " + temp / "missing/JoyToKey.ini"}));
    EXPECT_FALSE(PathExists(Record()));  // nothing was started
    EXPECT_EQ(form->JoyToKeyProcess, nullptr);
}

}  // namespace
