#include "tests/loader/loader_fixture.h"

#include "loader/strings.h"
#include "platform/cd_library.h"
#include "platform/instance_lock.h"
#include "tests/update/rar_writer.h"
#include "update/updater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST_F(LoaderTest, OwnFolderWithTheEmulatorWinsAndIsStored) {
    std::string other = temp / "other/";
    std::filesystem::create_directories(other);
    WriteFile(other + "vestrel", "");
    Store(WinIni(), "Mloader", "Vestrel", other);

    auto form = Start();
    EXPECT_EQ(form->EmulatorFolder, own);
    EXPECT_EQ(Stored(WinIni(), "Mloader", "Vestrel"), own);
    EXPECT_EQ(form->StaticText3->text().toStdString(), own);
    EXPECT_TRUE(dialogs.openRequests.empty());
    EXPECT_FALSE(form->IsTerminateRequested());

    EXPECT_EQ(form->WindowsFolder, windows + "/");
    EXPECT_TRUE(std::filesystem::is_directory(windows + "/profiles/saturn"));
    EXPECT_EQ(form->windowTitle().toStdString(), "Morvanti Loader 0.8.3c");
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("\n*** 12-09-2005 ***"));
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet1);
}

// Where the emulator is found when the loader's own folder lacks it.
TEST_F(LoaderTest, StoredFolderOrTheOpenDialog) {
    std::string stored = temp / "emu dir/";
    std::string picked = temp / "picked/";
    struct Case {
        const char* name;
        std::string storedValue;
        std::optional<std::string> chosen;  // the dialog's answer when it is shown
        bool isDialogShown;
        std::string expectedFolder;
        bool isTerminating;
    };
    const Case cases[] = {
        {"stored folder", stored, {}, false, stored, false},
        // "vestrel" is appended to the stored value as it stands.
        {"no trailing separator", LeftString(stored, -1), picked + "vestrel", true, picked, false},
        {"nothing stored, cancelled", "", std::nullopt, true, own, true},
        {"stored folder vanished, cancelled", temp / "gone/", std::nullopt, true, own, true},
        {"a folder without the emulator picked", "", temp / "picked-empty/vestrel", true,
         temp / "picked-empty/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(temp.path + "/windows");
        std::filesystem::create_directories(windows);
        std::filesystem::remove(own + "vestrel");
        std::filesystem::create_directories(stored);
        std::filesystem::create_directories(picked);
        WriteFile(stored + "VESTREL", "");  // found whatever the letter case
        WriteFile(picked + "vestrel", "");
        Store(WinIni(), "Mloader", "Vestrel", c.storedValue);
        dialogs = ScriptedDialogs();
        if (c.isDialogShown) dialogs.chosenFiles.push_back(c.chosen);

        auto form = Start();
        EXPECT_EQ(form->EmulatorFolder, c.expectedFolder);
        EXPECT_EQ(dialogs.openRequests,
                  c.isDialogShown ? std::vector<std::string>{"Vestrel|vestrel []"}
                                  : std::vector<std::string>{});
        EXPECT_EQ(form->IsTerminateRequested(), c.isTerminating);
        EXPECT_EQ(Stored(WinIni(), "Mloader", "Vestrel"), c.expectedFolder);
    }
}

TEST_F(LoaderTest, TerminatePathRunsTheRestButNeverSaves) {
    std::filesystem::remove(own + "vestrel");
    Store(WinIni(), "Mloader", "version", "0.8.3c");
    Store(WinIni(), "Mloader", "AutoCD", "1");
    dialogs.chosenFiles.push_back(std::nullopt);
    {
        auto form = Start();
        ASSERT_TRUE(form->IsTerminateRequested());
        EXPECT_FALSE(form->isVisible());
        // The remaining steps ran: the folder is stored and the settings are loaded.
        EXPECT_EQ(Stored(WinIni(), "Mloader", "Vestrel"), own);
        EXPECT_TRUE(form->CheckBox1->isChecked());
    }
    // The window was never closed, so nothing was saved.
    EXPECT_FALSE(PathExists(own + "base.ini"));
    EXPECT_FALSE(PathExists(UserIni()));
    EXPECT_FALSE(Stored(WinIni(), "Mloader", "AutoRamClean"));
}

TEST_F(LoaderTest, FirstStartOfAVersionResetsTheConfiguration) {
    AddDrive(0);
    AddDrive(1);
    for (const char* drive : {"D:", "E:", "F:"}) Store(WinIni(), "Mloader", drive, "16777216");
    std::filesystem::create_directories(SaturnFolder());
    WriteFile(SaturnFolder() + "USER.INI", "[CD]\nDriveLetter=E\n");
    WriteFile(own + "BASE.INI", "[BASEINFO]\nDISK1IMG=/games/disc.bin\n");
    WriteFile(SaturnFolder() + "BKRAM1.BIN", "saved games");

    struct Case { const char* storedVersion; bool isReset; };
    for (Case c : {Case{nullptr, true}, Case{"0.8.2", true}, Case{"0.8.3c", false}}) {
        SCOPED_TRACE(c.storedVersion ? c.storedVersion : "no version");
        if (c.storedVersion) Store(WinIni(), "Mloader", "version", c.storedVersion);
        Store(WinIni(), "Mloader", "D:", "16777216");
        WriteFile(own + "BASE.INI", "[BASEINFO]\nDISK1IMG=/games/disc.bin\n");
        auto form = Start();
        EXPECT_EQ(Stored(WinIni(), "Mloader", "D:"), c.isReset ? "" : "16777216");
        EXPECT_EQ(PathExists(own + "BASE.INI"), !c.isReset);
        // Drives that are not there keep their mapping, the memory files stay.
        EXPECT_EQ(Stored(WinIni(), "Mloader", "F:"), "16777216");
        EXPECT_TRUE(PathExists(SaturnFolder() + "BKRAM1.BIN"));
        // The reset recorded the version it was for, so the next start resets nothing.
        EXPECT_EQ(Stored(WinIni(), "Mloader", "version"), "0.8.3c");
    }
    EXPECT_FALSE(PathExists(SaturnFolder() + "USER.INI"));
}

// Files saved with a UTF-8 byte-order mark keep their first section: a win.ini naming this
// version is no first start, so nothing is reset; user.ini's key map and base.ini's area are
// read; a save keeps each mark and adds no section a second time, so the user's later edit
// of a key is what the next start reads.
TEST_F(LoaderTest, FilesSavedWithAByteOrderMarkKeepTheirFirstSection) {
    const std::string mark = "\xEF\xBB\xBF";
    const auto count = [](const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    };
    WriteFile(WinIni(), mark + "[Mloader]\r\nversion=0.8.3c\r\n");
    std::filesystem::create_directories(SaturnFolder());
    WriteFile(UserIni(), mark + "[P1KeyMap]\r\nUP=57\r\n");
    WriteFile(own + "base.ini", mark + "[BASEINFO]\r\nAREA=12\r\n");
    {
        auto form = Start();
        EXPECT_TRUE(dialogs.messages.empty());
        EXPECT_EQ(form->P1Keys[0], "57");
        EXPECT_EQ(form->ComboBox3->currentText().toStdString(), "Europ");
        form->close();
    }
    for (const std::string& file : {WinIni(), UserIni(), own + "base.ini"}) {
        SCOPED_TRACE(file);
        const std::string text = ReadFile(file);
        EXPECT_TRUE(text.starts_with(mark + "[")) << text;
        EXPECT_EQ(count(text, "["), count(text, "]"));
        for (const char* section : {"[Mloader]", "[P1KeyMap]", "[BASEINFO]"}) EXPECT_LE(count(text, section), 1u) << text;
    }
    EXPECT_EQ(Stored(own + "base.ini", "BASEINFO", "AREA"), "12");
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "DOWN"), "31");

    std::string edited = ReadFile(UserIni());
    edited.replace(edited.find("UP=57"), 5, "UP=99");
    WriteFile(UserIni(), edited);
    EXPECT_EQ(Start()->P1Keys[0], "99");
}

// win.ini, user.ini and base.ini saved as UTF-16 with their marks, in either byte order: a
// win.ini naming this version is no first start, every key is read, and a save writes each
// file back in its own encoding behind its own mark.
TEST_F(LoaderTest, FilesSavedInUtf16AreReadAndWrittenBackInTheirEncoding) {
    for (const SettingsEncoding& encoding : kSettingsEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string mark = encoding.Encode("");
        WriteFile(WinIni(), encoding.Encode("[Mloader]\r\nversion=0.8.3c\r\nAutoCD=1\r\n"));
        std::filesystem::create_directories(SaturnFolder());
        WriteFile(UserIni(), encoding.Encode("[P1KeyMap]\r\nUP=57\r\n"));
        WriteFile(own + "base.ini", encoding.Encode("[BASEINFO]\r\nAREA=12\r\nDISK1IMG=/games/ゲーム.bin\r\n"));
        {
            auto form = Start();
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_TRUE(form->CheckBox1->isChecked());
            EXPECT_EQ(form->P1Keys[0], "57");
            EXPECT_EQ(form->ComboBox3->currentText().toStdString(), "Europ");
            form->P1Keys[1] = "99";
            form->CheckBox1->setChecked(false);
            EXPECT_TRUE(form->SetInI());
        }
        for (const std::string& file : {WinIni(), UserIni(), own + "base.ini"})
            EXPECT_TRUE(ReadFile(file).starts_with(mark)) << file;
        EXPECT_EQ(Stored(WinIni(), "Mloader", "AutoCD"), "0");
        EXPECT_EQ(Stored(WinIni(), "Mloader", "Vestrel"), own);
        EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "UP"), "57");
        EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "DOWN"), "99");
        EXPECT_EQ(Stored(own + "base.ini", "BASEINFO", "DISK1IMG"), "/games/ゲーム.bin");
        EXPECT_EQ(Stored(own + "base.ini", "BASEINFO", "AREA"), "12");
    }
}

// A user.ini or base.ini that is there but cannot be read as settings is said at the start,
// named with the reason; its keys give the defaults, and a save leaves it as it is.
TEST_F(LoaderTest, AUserIniOrBaseIniThatCannotBeReadIsSaidAndKept) {
    Store(WinIni(), "Mloader", "version", "0.8.3c");
    std::filesystem::create_directories(SaturnFolder());
    const std::string broken = kSettingsEncodings[0].Encode("[P1KeyMap]\r\nUP=57\r\n") + "\x3D\xD8";
    for (const std::string& file : {UserIni(), own + "base.ini"}) {
        SCOPED_TRACE(file);
        std::filesystem::remove(UserIni());
        std::filesystem::remove(own + "base.ini");
        WriteFile(file, broken);
        dialogs.messages.clear();
        auto form = Start();
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].find(file + " cannot be read as settings: "), 0u) << dialogs.messages[0];
        EXPECT_EQ(form->P1Keys[0], "17");
        EXPECT_FALSE(form->SetInI());
        EXPECT_EQ(ReadFile(file), broken);
    }
}

// A win.ini that is there but cannot be read names no version: the loader says so and keeps
// every settings file (tests run as root, who may read any file, so the cases are ones that
// no one can read as settings).
TEST_F(LoaderTest, AWinIniThatCannotBeReadResetsNothing) {
    AddDrive(0);
    const std::string base = "[BASEINFO]\nDISK1IMG=/games/disc.bin\n";
    const std::string user = "[P1KeyMap]\nUP=57\n";
    const std::string tooLarge = "[Mloader]\nversion=0.8.2\n" + std::string(2 << 20, ';');
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* problem;  // what the box says of win.ini
    };
    std::vector<Case> cases = {
        {"too large", [&] { WriteFile(WinIni(), tooLarge); }, " is larger than"},
        {"UTF-16 cut in half a character", [&] { WriteFile(WinIni(), kSettingsEncodings[1].Encode("[Mloader]\n").substr(1)); },
         " cannot be read as settings: "},
    };
    // Among the shapes a link loop, which is no missing win.ini either.
    for (const FileShape& shape : kFileShapes)
        if (shape.family == FileShape::kUnusable)
            cases.push_back({shape.name, [&] { shape.MakeAtName(WinIni()); }, " "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(WinIni());
        c.make();
        std::filesystem::create_directories(SaturnFolder());
        WriteFile(UserIni(), user);
        WriteFile(own + "base.ini", base);
        dialogs.messages.clear();
        std::error_code noFile;
        const std::string winIni = std::filesystem::is_regular_file(WinIni(), noFile) ? ReadFile(WinIni()) : "";
        const FolderSnapshot before = SnapshotOf(temp.path);
        auto form = Start();
        EXPECT_EQ(LostOrChanged(before, SnapshotOf(temp.path)), "");
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].find(WinIni() + c.problem), 0u) << dialogs.messages[0];
        EXPECT_EQ(ReadFile(own + "base.ini"), base);
        EXPECT_EQ(ReadFile(UserIni()), user);
        EXPECT_EQ(form->P1Keys[0], "57");
        if (std::filesystem::is_regular_file(WinIni(), noFile)) {
            EXPECT_TRUE(ReadFile(WinIni()) == winIni);
        }
    }
}

TEST_F(LoaderTest, DriveListsAndTheCdLibrary) {
    {
        auto form = Start();
        ASSERT_EQ(form->ComboBox1->count(), 1);
        EXPECT_EQ(form->ComboBox1->itemText(0).toStdString(), "No CD-ROM Drive");
        EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
        EXPECT_EQ(form->ComboBox4->count(), 0);
        // Without a CD library the drive features are off.
        EXPECT_FALSE(form->IsCdLibraryLoaded());
        EXPECT_FALSE(form->Button22->isEnabled());
        EXPECT_FALSE(form->Button4->isEnabled());
    }
    AddDrive(1);
    AddDrive(0);
    Store(UserIni(), "CD", "DriveLetter", "E");
    Store(WinIni(), "Mloader", "version", "0.8.3c");
    LoaderEnvironment environment = Environment();
    environment.loadCdLibrary = [] { return MakeImageCdLibrary({}); };
    TLoaderByDervo form(environment);
    form.FormCreate();
    ASSERT_EQ(form.ComboBox1->count(), 2);
    EXPECT_EQ(form.ComboBox1->itemText(0).toStdString(), "D:");
    EXPECT_EQ(form.ComboBox1->itemText(1).toStdString(), "E:");
    ASSERT_EQ(form.ComboBox4->count(), 2);
    EXPECT_EQ(form.ComboBox4->itemText(1).toStdString(), "E:");
    EXPECT_EQ(form.ComboBox4->currentIndex(), 1);
    EXPECT_TRUE(form.Button22->isEnabled());
    EXPECT_TRUE(form.Button4->isEnabled());
}

// What another process, such as the updater, sees of the loader's lock.
int HolderSeenByAnotherProcess() {
    pid_t child = ::fork();
    if (child == 0) _exit(NamedLock::Holder(kLoaderWindowClass) == int(::getppid()) ? 1 : 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(LoaderTest, HoldsItsLockWhileTheMainWindowExists) {
    EXPECT_EQ(HolderSeenByAnotherProcess(), 0);
    {
        auto form = Start();
        EXPECT_EQ(HolderSeenByAnotherProcess(), 1);
    }
    EXPECT_EQ(HolderSeenByAnotherProcess(), 0);
}

// An update killed in the loader's folder after its last move, before it was done: the start
// puts the old files back and sweeps the staging folder before anything else.
TEST_F(LoaderTest, StartUndoesAnUpdateKilledHalfWay) {
    WriteFile(own + "loader.dat", "old");
    WriteFile(own + "update.rar", RarWriter::Archive({{"loader.dat", "new"}, {"added/new.txt", "new"}}));
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(own.c_str()) != 0) ::_exit(1);
        std::ostringstream console;
        UnpackArchive("update.rar", console, {}, {}, [](std::string_view change, const std::string& path) {
            if (change == "unlink" && path.ends_with("/journal")) ::raise(SIGKILL);
            return 0;
        });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_EQ(ReadFile(own + "loader.dat"), "new");

    auto form = Start();
    EXPECT_EQ(ReadFile(own + "loader.dat"), "old");
    EXPECT_FALSE(PathExists(own + "added"));
    for (const auto& entry : std::filesystem::directory_iterator(own))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".update-staging-")) << entry.path();
}

// A file or folder made immutable for the life of the object. Nothing when the system refuses
// it (a container without the right, a file system without the flag), with the reason.
class ScopedImmutable {
public:
    explicit ScopedImmutable(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            refusal = std::strerror(errno);
            return;
        }
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) refusal = std::strerror(errno);
    }
    ~ScopedImmutable() {
        int flags = 0;
        if (refusal.empty() && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
        }
        if (fd >= 0) ::close(fd);
    }
    ScopedImmutable(const ScopedImmutable&) = delete;
    ScopedImmutable& operator=(const ScopedImmutable&) = delete;

    std::string refusal;  // why it could not be made immutable, or empty

private:
    int fd;
};

// A first start whose win.ini cannot take the new version deletes nothing: stored drive
// mappings or none (no optical drive, the usual case), a win.ini that the loader may not
// write, one with another name of its own (a hard link), an immutable win.ini or Windows
// folder, a full disk. One box says why win.ini cannot be written and that the files were
// kept, and every file stays as it was.
TEST_F(LoaderTest, AFirstStartThatCannotRecordItsVersionDeletesNothing) {
    struct Case {
        const char* what;
        bool hasDrive;
        std::function<void()> make;  // after the files are made
        rlim_t room = 0;             // when not 0, the disk is full past this many bytes a file
        std::string immutable;       // a file or folder to make immutable
        bool asNobody = false;       // run as a user other than root
    };
    const std::string base = "[BASEINFO]\nDISK1IMG=/games/disc.bin\n";
    const std::string user = "[P1KeyMap]\nUP=57\n";
    const Case cases[] = {
        {"a full disk with a drive", true, [] {}, 8, "", false},
        {"a full disk", false, [] {}, 8, "", false},
        {"a read-only win.ini", false, [&] { ::chmod(WinIni().c_str(), 0444); }, 0, "", true},
        {"a win.ini with a hard link", false, [&] { ::link(WinIni().c_str(), (temp / "win.ini.backup").c_str()); }, 0, "", false},
        {"an immutable win.ini", false, [] {}, 0, WinIni(), false},
        {"an immutable Windows folder", false, [] {}, 0, windows, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(devices);
        std::filesystem::create_directories(devices);
        if (c.hasDrive) AddDrive(0);
        std::filesystem::remove(temp / "win.ini.backup");
        std::filesystem::remove(WinIni());
        Store(WinIni(), "Mloader", "version", "0.8.2");
        Store(WinIni(), "Mloader", "D:", "16777216");
        std::filesystem::create_directories(SaturnFolder());
        WriteFile(UserIni(), user);
        WriteFile(own + "base.ini", base);
        c.make();
        std::optional<ScopedImmutable> immutable;
        if (!c.immutable.empty()) {
            immutable.emplace(c.immutable);
            if (!immutable->refusal.empty()) GTEST_SKIP() << "cannot make " << c.immutable << " immutable here: " << immutable->refusal;
        }
        // Root may write any file: the loader runs as a user whose own files these are.
        if (c.asNobody)
            for (const std::string& folder : {temp.path, own, windows, windows + "/profiles", SaturnFolder(), devices})
                ::chmod(folder.c_str(), 0777);
        const FolderSnapshot before = SnapshotOf(temp.path);
        dialogs.messages.clear();
        // The start, with the one box it shows checked; false when it is not that box.
        const auto start = [&] {
            Start();
            const std::string said = "Cannot write the settings to " + WinIni() + ": ";
            const std::string kept = "\nThe new version is not recorded, so base.ini and user.ini are kept as they are.";
            const bool isSaid = dialogs.messages.size() == 1 && dialogs.messages[0].starts_with(said) &&
                                dialogs.messages[0].ends_with(kept) &&
                                dialogs.messages[0].size() > said.size() + kept.size();  // with the reason
            EXPECT_TRUE(isSaid) << testing::PrintToString(dialogs.messages);
            return isSaid;
        };
        if (c.asNobody) {
            EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, start));
        } else {
            std::optional<ScopedFullDisk> full;
            if (c.room) full.emplace(c.room);
            start();
        }
        immutable.reset();
        EXPECT_EQ(LostOrChanged(before, SnapshotOf(temp.path)), "");
        ::chmod(WinIni().c_str(), 0644);
    }
}

}  // namespace
