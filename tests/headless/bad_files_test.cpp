// Runs vestrel -i and vestrel-headless with each file they read in each bad shape: each ends
// with a defined status and a clear message or the fallback, and never aborts; every save
// file that was there keeps its bytes.

#include "tests/headless/program_run.h"
#include "tests/process_status.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <signal.h>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr uid_t kNobody = 65534;

// A BIOS that sets its stack and waits in a loop: it touches no save.
std::string IdleBios() {
    std::string bios(0x104, '\0');
    const uint8_t vectors[] = {0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x20, 0x00};  // PC 0x100, SP
    std::copy(std::begin(vectors), std::end(vectors), bios.begin());
    const uint8_t loop[] = {0xAF, 0xFE, 0x00, 0x09};  // bra . ; nop
    std::copy(std::begin(loop), std::end(loop), bios.begin() + 0x100);
    return bios;
}

const std::string kGarbage = "\x9c\x01\xff\xfe garbage \0\x7f\r\n=== \x80\x81"s + std::string(300, '\xA5');

enum class Shape { Missing, Empty, Truncated, Folder, Unreadable, Garbage, Text, DanglingLink };

// The parameter names the input whose bad shapes a test tries, so the inputs run side by side.
class BadFilesTest : public ::testing::TestWithParam<std::string> {
protected:
    BadFilesTest() {
        fs::create_directories(user);
        fs::create_directories(current);
        fs::create_directories(runtime);
        good["BASE.INI"] = "[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\nDISK1IMG=DISC.BIN\r\n";
        good["BIOS.BIN"] = IdleBios();
        good["PROG.BIN"] = std::string("\xAF\xFE\x00\x09", 4);
        good["USER.INI"] = "[SMPC]\r\nInputDevice=0\r\nP2Enable=FALSE\r\n[DISP]\r\nFullScreenStart=TRUE\r\n";
        good["BKRAM1.BIN"] = std::string(0x10000, '\x5A');
        good["BKRAM2.BIN"] = std::string(0x100000, '\x3C');
        good["SMEM.BIN"] = "\x01\x02\x03\x04";
        for (const auto& [name, bytes] : good) WriteFile(PathOf(name), bytes);
        WriteFile(current + "/DISC.BIN", "");
    }

    std::string PathOf(const std::string& name) const {
        return name == "BASE.INI" || name == "BIOS.BIN" || name == "PROG.BIN" ? current + "/" + name
                                                                              : user + "/" + name;
    }

    void Give(const std::string& name, Shape shape, const std::string& text = "") {
        const std::string path = PathOf(name);
        fs::remove(path);
        switch (shape) {
        case Shape::Missing: break;
        case Shape::Empty: WriteFile(path, ""); break;
        case Shape::Truncated: WriteFile(path, good[name].substr(0, good[name].size() / 2)); break;
        case Shape::Folder: fs::create_directory(path); break;
        case Shape::Unreadable: WriteFile(path, good[name]); ::chmod(path.c_str(), 0); break;
        case Shape::Garbage: WriteFile(path, kGarbage); break;
        case Shape::Text: WriteFile(path, text); break;
        case Shape::DanglingLink: fs::create_symlink("gone-" + name, path); break;
        }
    }

    // A start-up of vestrel that succeeds runs the machine in its window until it is closed:
    // the terminate signal closes the window as its close box would. It is sent once vestrel
    // takes it: blocked while it starts up (it then waits for the window), caught by the
    // window's handler after; sent before, it would end the program by the default action.
    // A start-up that fails ends by itself. The child is watched without being reaped, for
    // RunProgram's own wait.
    static void CloseOnceItTakesTheSignal(pid_t child) {
        const bool isReady = WaitUntil([child] {
            siginfo_t info = {};
            return ::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child ||
                   TakesSignal(child, SIGTERM);
        });
        ::kill(child, isReady ? SIGTERM : SIGKILL);
    }

    // Starts a program of build/bin in the current folder with this test's Windows and
    // run-time folders; as the user nobody when the test runs as root, so that an unreadable
    // file is unreadable to it.
    ProgramRun Run(const std::vector<std::string>& arguments) {
        if (::geteuid() == 0) {
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder.path))
                ::lchown(entry.path().c_str(), kNobody, kNobody);
            ::lchown(folder.path.c_str(), kNobody, kNobody);
        }
        return RunProgram(arguments,
                          {"VESTREL_WINDIR=" + windows, "XDG_RUNTIME_DIR=" + runtime, "SDL_VIDEODRIVER=dummy",
                           "SDL_AUDIODRIVER=dummy"},
                          current, folder / "stderr", true,
                          arguments[0] == "vestrel" ? CloseOnceItTakesTheSignal : std::function<void(pid_t)>());
    }

    // The bytes of every save and settings file of the user folder that is a regular file.
    std::map<std::string, std::string> UserFiles() const {
        std::map<std::string, std::string> files;
        for (const char* name : {"USER.INI", "BKRAM1.BIN", "BKRAM2.BIN", "SMEM.BIN"}) {
            const std::string path = PathOf(name);
            ::chmod(path.c_str(), 0600);
            if (fs::is_regular_file(path)) files[name] = ReadFile(path);
        }
        return files;
    }

    void RestoreUnreadable(const std::string& name) const { ::chmod(PathOf(name).c_str(), 0600); }

    TempFolder folder;
    std::string windows = folder / "windows";
    std::string user = windows + "/profiles/saturn";
    std::string current = folder / "current";
    std::string runtime = folder / "run";
    std::map<std::string, std::string> good;
};

constexpr char kUserFolderText[] = "基本情報の作成に失敗しました";
constexpr char kCdText[] = "CD-ROMライブラリの初期化に失敗しました";

TEST_P(BadFilesTest, EachBadShapeEndsCleanlyAndKeepsTheSaves) {
    // status: of vestrel -i, then of vestrel-headless (0 ran, 2 refused to start); -1: the
    // program does not read that file, or its outcome is the next row's. text: what stderr
    // must hold, in both.
    struct Case {
        const char* name;
        Shape shape;
        std::string contents;
        int vestrelStatus, headlessStatus;
        std::string text;
    } cases[] = {
        {"BASE.INI", Shape::Missing, "", 255, 2, kUserFolderText},
        {"BASE.INI", Shape::Empty, "", 255, 2, kUserFolderText},
        // USERDIR=prof, a new user folder, and no disc image: the headless runner's drive
        // then holds an empty image.
        {"BASE.INI", Shape::Truncated, "", 255, -1, kCdText},
        {"BASE.INI", Shape::Truncated, "", -1, 0, ""},
        {"BASE.INI", Shape::Folder, "", 255, 2, kUserFolderText},
        {"BASE.INI", Shape::Unreadable, "", 255, 2, kUserFolderText},
        {"BASE.INI", Shape::Garbage, "", 255, 2, kUserFolderText},
        {"BASE.INI", Shape::Text, "[BASEINFO]\nUSERDIR=profiles\0saturn\n"s, 255, 2, kUserFolderText},
        {"BASE.INI", Shape::Text, "[BASEINFO]\nUSERDIR=\n", 255, 2, kUserFolderText},
        {"BASE.INI", Shape::Text, "[BASEINFO]\nUSERDIR=" + std::string(300, 'd') + "\n", 255, 2, kUserFolderText},
        {"BASE.INI", Shape::Text, "[BASEINFO]\nUSERDIR=profiles\\saturn\\SMEM.BIN\n", 255, 2, kUserFolderText},
        // A NUL is in no settings text (UTF-16 without its mark is full of them): the file is
        // refused whole, never read as one without keys.
        {"BASE.INI", Shape::Text, "[BASEINFO]\nUSERDIR=profiles\\saturn\nDISK1IMG=DI\0SC.BIN\n"s, 255, 2,
         "BASE.INI cannot be read as settings: it holds a NUL character"},
        {"USER.INI", Shape::Missing, "", 0, 0, ""},
        {"USER.INI", Shape::Empty, "", 0, 0, ""},
        {"USER.INI", Shape::Truncated, "", 0, 0, ""},
        {"USER.INI", Shape::Folder, "", 255, 2, kUserFolderText},
        {"USER.INI", Shape::Unreadable, "", 255, 2, kUserFolderText},
        {"USER.INI", Shape::Garbage, "", 255, 2, "USER.INI cannot be read as settings: it holds a NUL character"},
        {"USER.INI", Shape::DanglingLink, "", 255, 2, "USER.INI is a link to a missing file"},
        {"BIOS.BIN", Shape::Missing, "", 255, 2, "BIOS"},
        // The emulator runs an empty BIOS as zeros; the headless runner's --bios refuses it.
        {"BIOS.BIN", Shape::Empty, "", 0, -1, ""},
        {"BIOS.BIN", Shape::Empty, "", -1, 2, "the boot image BIOS.BIN is empty (0 bytes)"},
        {"BIOS.BIN", Shape::Truncated, "", 0, 0, ""},
        {"BIOS.BIN", Shape::Folder, "", 255, 2, "BIOS.BIN is a folder"},
        {"BIOS.BIN", Shape::Unreadable, "", 255, 2, "BIOS"},
        {"BIOS.BIN", Shape::Garbage, "", 0, 0, ""},
        {"PROG.BIN", Shape::Missing, "", -1, 2, "PROG.BIN"},
        {"PROG.BIN", Shape::Empty, "", -1, 2, "PROG.BIN is empty (0 bytes)"},
        {"PROG.BIN", Shape::Folder, "", -1, 2, "PROG.BIN"},
        {"PROG.BIN", Shape::Unreadable, "", -1, 2, "PROG.BIN"},
        {"PROG.BIN", Shape::Garbage, "", -1, 0, ""},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // The saves: missing ones are created, others are used as they are or reported and left.
    for (const char* save : {"BKRAM1.BIN", "BKRAM2.BIN", "SMEM.BIN"}) {
        all.push_back({save, Shape::Missing, "", 0, 0, ""});
        all.push_back({save, Shape::Empty, "", 0, 0, ""});
        all.push_back({save, Shape::Truncated, "", 0, 0, ""});
        all.push_back({save, Shape::Folder, "", 0, 0, std::string(save) + " is a folder"});
        all.push_back({save, Shape::Unreadable, "", 0, 0, save});
        all.push_back({save, Shape::Garbage, "", 0, 0, ""});
        all.push_back({save, Shape::DanglingLink, "", 0, 0, std::string(save) + " is a link to a missing file"});
    }
    for (const Case& c : all) {
        if (c.name != GetParam()) continue;
        for (const bool isHeadless : {false, true}) {
            const int expected = isHeadless ? c.headlessStatus : c.vestrelStatus;
            if (expected < 0) continue;
            SCOPED_TRACE(testing::Message() << c.name << " shape " << int(c.shape) << " "
                                            << (isHeadless ? "vestrel-headless" : "vestrel -i") << " "
                                            << testing::PrintToString(c.contents));
            Give(c.name, c.shape, c.contents);
            const std::map<std::string, std::string> before = UserFiles();
            if (c.shape == Shape::Unreadable) ::chmod(PathOf(c.name).c_str(), 0);
            ProgramRun run = isHeadless ? Run({"vestrel-headless", "--bios", "BIOS.BIN", "--frames", "1",
                                               "--load", "PROG.BIN@06004000"})
                                        : Run({"vestrel", "-i"});
            RestoreUnreadable(c.name);
            ASSERT_TRUE(run.hasExited) << run.err;
            EXPECT_EQ(run.status, expected) << run.err;
            EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
            EXPECT_EQ(run.err.find("terminate"), std::string::npos) << run.err;
            const std::map<std::string, std::string> after = UserFiles();
            for (const auto& [name, bytes] : before) {
                ASSERT_TRUE(after.count(name)) << name << " is gone";
                EXPECT_TRUE(after.at(name) == bytes) << name << " changed";
            }
            // A link that leads to nothing stays so: nothing is made in its place or at its end.
            if (c.shape == Shape::DanglingLink) {
                EXPECT_TRUE(fs::is_symlink(PathOf(c.name)));
                EXPECT_FALSE(fs::exists(PathOf(c.name)));
            }
            // Back to the good set for the next case.
            fs::remove_all(windows);
            fs::create_directories(user);
            for (const auto& [name, bytes] : good) {
                fs::remove_all(PathOf(name));
                WriteFile(PathOf(name), bytes);
            }
        }
    }
}

// The user folder's files in every shape that is no file to use: a link loop, like a link to
// nothing, is no missing file that a new one may take the place of. A USER.INI that cannot
// be used stops the start; a save that cannot be used is said and the run goes on without it.
// Either stays as it was.
using UnusableUserFileTest = BadFilesTest;

TEST_P(UnusableUserFileTest, IsSaidAndLeftAsItWas) {
    const std::string name = GetParam();
    for (const FileShape& shape : kFileShapes) {
        if (shape.family != FileShape::kUnusable) continue;
        SCOPED_TRACE(shape.name);
        fs::remove(PathOf(name));
        shape.MakeAtName(PathOf(name));
        const FolderSnapshot before = SnapshotOf(windows);
        ProgramRun run = Run({"vestrel-headless", "--bios", "BIOS.BIN", "--frames", "1"});
        ASSERT_TRUE(run.hasExited) << run.err;
        EXPECT_EQ(run.status, name == "USER.INI" ? 2 : 0) << run.err;
        EXPECT_NE(run.err.find(PathOf(name)), std::string::npos) << run.err;
        EXPECT_EQ(LostOrChanged(before, SnapshotOf(windows)), "");
        fs::remove_all(PathOf(name));
        WriteFile(PathOf(name), good[name]);
    }
}

INSTANTIATE_TEST_SUITE_P(UserFiles, UnusableUserFileTest,
                         ::testing::Values("USER.INI", "BKRAM1.BIN", "BKRAM2.BIN", "SMEM.BIN"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             name.erase(name.find('.'), 1);
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Inputs, BadFilesTest,
                         ::testing::Values("BASE.INI", "USER.INI", "BIOS.BIN", "PROG.BIN", "BKRAM1.BIN",
                                           "BKRAM2.BIN", "SMEM.BIN"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             name.erase(name.find('.'), 1);
                             return name;
                         });

}  // namespace
