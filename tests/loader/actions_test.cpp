/*
 * Drives the loader form through its buttons, found by object name, and checks what each click
 * leaves on disk, in the two settings files and in the dialog records. A test puts its files and
 * settings in place, starts a form with Start(), queues answers in dialogs where a click will ask,
 * and then clicks. The button that opens folders, files and addresses is observed from outside the
 * program: a script placed first on PATH writes down its arguments, and the test waits for that
 * record after every click.
 */
#include "tests/loader/loader_fixture.h"
#include "tests/process_status.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <thread>

namespace {

class LoaderActionsTest : public LoaderTest {
protected:
    LoaderActionsTest() { Store(WinIni(), "Mloader", "version", "0.8.3c"); }

    void Click(TLoaderByDervo& form, const char* button) {
        // The assertion returns from this helper only, so after a missing button the calling test
        // is marked failed but still runs its next lines.
        auto* widget = form.findChild<QPushButton*>(button);
        ASSERT_NE(widget, nullptr) << button;
        QTest::mouseClick(widget, Qt::LeftButton);
    }
};

TEST_F(LoaderActionsTest, ClearSaturnMemoryDeletesOnlyTheThreeFiles) {
    auto form = Start();
    std::filesystem::create_directories(SaturnFolder());
    // Three names match in mixed letter case and must go. BKRAM3.BIN differs from a deleted name
    // by one digit only, so a pattern such as BKRAM*.BIN would fail here.
    for (const char* name : {"BKRAM1.BIN", "Bkram2.bin", "smem.bin", "BKRAM3.BIN", "user.ini"})
        WriteFile(SaturnFolder() + name, "data");
    Click(*form, "Button8");
    EXPECT_EQ(ListTree(SaturnFolder()), "BKRAM3.BIN\nuser.ini\n");
    Click(*form, "Button8");  // nothing left to delete: nothing happens, nothing is said
    EXPECT_EQ(ListTree(SaturnFolder()), "BKRAM3.BIN\nuser.ini\n");
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(LoaderActionsTest, ResetConfigAsksFirst) {
    auto form = Start();
    form->CheckBox8->setChecked(true);
    WriteFile(own + "base.ini", "[BASEINFO]\nDISK1IMG=/games/disc.bin\n");
    WriteFile(UserIni(), "[DISP]\nFullScreenH=640\n");
    // One answer per click: the first click is refused and must leave both files, the second is
    // accepted and must delete both.
    dialogs.okAnswers = {false, true};
    Click(*form, "Button17");
    EXPECT_TRUE(PathExists(own + "base.ini"));
    EXPECT_TRUE(PathExists(UserIni()));
    Click(*form, "Button17");
    EXPECT_FALSE(PathExists(own + "base.ini"));
    EXPECT_FALSE(PathExists(UserIni()));
    EXPECT_EQ(dialogs.questions, (std::vector<std::string>{"Warning: Are you sure?", "Warning: Are you sure?"}));
    EXPECT_TRUE(form->CheckBox8->isChecked());  // the controls keep their values
}

TEST_F(LoaderActionsTest, SetDirectoryStoresTheFolderOnly) {
    auto form = Start();
    form->OpenDialog1.fileName = "/earlier/choice.cue";
    // The empty choice is a cancelled dialog, after which the setting still names the loader's own
    // folder. From the second choice only the folder part is stored, with its blank and its
    // closing slash.
    dialogs.chosenFiles = {std::nullopt, "/opt/saturn emu/vestrel"};
    Click(*form, "Button16");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "Vestrel"), own);
    EXPECT_EQ(form->StaticText3->text().toStdString(), own);
    Click(*form, "Button16");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "Vestrel"), "/opt/saturn emu/");
    EXPECT_EQ(form->StaticText3->text().toStdString(), "/opt/saturn emu/");
    EXPECT_EQ(form->EmulatorFolder, own);  // the running loader keeps the folder it found
    EXPECT_EQ(dialogs.openRequests,
              (std::vector<std::string>{"Vestrel|vestrel []", "Vestrel|vestrel []"}));
}

// A stand-in for xdg-open on PATH that records its arguments, one file per call.
class DesktopStub {
public:
    explicit DesktopStub(const TempFolder& temp)
        : bin(temp / "bin"), calls(temp / "calls"),
          path("PATH", (bin + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()) {
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(calls);
        // The script writes call.tmp and then renames it, so NextCall, which waits for "call", can
        // never read a half-written record.
        WriteFile(bin + "/xdg-open",
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$#\" \"$@\" > '" + calls + "/call.tmp'\n"
                  "mv '" + calls + "/call.tmp' '" + calls + "/call'\n");
        std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    }

    // The arguments of the next call: their count and each on its own line.
    std::string NextCall() {
        std::string file = calls + "/call";
        EXPECT_TRUE(WaitUntil([&] { return PathExists(file); })) << "xdg-open was not called";
        std::string arguments = ReadFile(file);
        // Removed so that the next wait ends on a new call and not on this one.
        std::filesystem::remove(file);
        return arguments;
    }

private:
    // Must stay declared before path, whose initializer reads it: members are initialized in the
    // order of declaration.
    std::string bin;
    std::string calls;
    ScopedVariable path;
};

TEST_F(LoaderActionsTest, OpensFoldersFilesAndAddressesWithTheDesktop) {
    DesktopStub desktop(temp);
    std::filesystem::create_directories(SaturnFolder());
    WriteFile(SaturnFolder() + "USER.INI", "");
    Store(WinIni(), "Mloader", "HomePageAddress", "https://saturn.example/loader/");
    Store(WinIni(), "Mloader", "BugReportMailbox", "reports@saturn.example");
    auto form = Start();
    struct Case { const char* button; std::string argument; };
    const Case cases[] = {
        {"Button21", own},                                   // blanks and non-ASCII as they are
        {"Button221", SaturnFolder() + "USER.INI"},          // found whatever its letter case
        {"Button23", own + "base.ini"},
        {"Button6", "mailto:reports@saturn.example?Subject=Bugs_0.8.3c"},
        {"Button7", "https://saturn.example/loader/"},
    };
    for (const Case& c : cases) {
        Click(*form, c.button);
        // A count of 1 shows that a path with blanks arrived as one argument and was not split.
        EXPECT_EQ(desktop.NextCall(), "1\n" + c.argument + "\n") << c.button;
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(LoaderActionsTest, BuiltInAddressesWithoutSettings) {
    auto form = Start();
    EXPECT_EQ(form->HomePageAddress, "https://vestrel.example/");
    EXPECT_EQ(form->BugReportMailbox, "bugs@vestrel.example");
    EXPECT_EQ(form->UpdatePublicKey, "");
}

TEST_F(LoaderActionsTest, EveryQuitButtonClosesAndSaves) {
    for (const char* button : {"ExitButton", "Button18", "Button20", "Button24"}) {
        SCOPED_TRACE(button);
        // Without this the file saved in the round before would satisfy the last check, even if
        // this button saved nothing.
        std::filesystem::remove(UserIni());
        auto form = Start();
        form->show();
        ASSERT_TRUE(form->isVisible());
        Click(*form, button);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenStart"), "FALSE");
    }
}

}  // namespace
