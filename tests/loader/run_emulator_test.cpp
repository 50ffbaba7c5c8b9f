#include "tests/loader/loader_fixture.h"

#include "platform/cd_library.h"
#include "tests/file_shapes.h"
#include "tests/loader/test_bytes.h"
#include "tests/process_status.h"

#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The emulator as the runs see it: it records its arguments, its current folder and the
// base.ini and toc.bin it finds there, then waits until the test has looked at the loader
// during the run (the deadline only ends a run nobody looks at), and ends.
constexpr char kFakeEmulator[] = R"sh(#!/bin/sh
run="$VESTREL_TEST_RECORD/run$(ls "$VESTREL_TEST_RECORD" | grep -c '^run')"
mkdir "$run"
for argument in "$@"; do printf '%s\n' "$argument"; done > "$run/argv"
pwd > "$run/cwd"
cp base.ini "$run/base.ini" 2>/dev/null
cp toc.bin "$run/toc.bin" 2>/dev/null
: > "$run/recorded"
deadline=$(($(date +%s) + 300))
while [ ! -e "$run/looked" ] && [ "$(date +%s)" -le "$deadline" ]; do sleep 0.01; done
)sh";
// The joystick tool: it notes that it started and waits to be ended (the five minutes only
// end a stray one).
constexpr char kFakeJoystickTool[] = R"sh(#!/bin/sh
echo $$ > "$VESTREL_TEST_RECORD/joytokey.pid"
exec sleep 300
)sh";

struct EmulatorRun {
    std::vector<std::string> arguments;
    std::string folder;
    std::string baseIni;
    std::string toc;  // empty when there was none
    // What the test saw while the emulator ran: the loader's window, and its joystick tool
    // running.
    std::optional<bool> isLoaderVisible;
    bool isJoystickToolRunning = false;
};

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

std::string Record(int track, int ctrlAdr, uint32_t fad) {
    return {char(track), char(ctrlAdr), char(fad >> 16), char(fad >> 8), char(fad)};
}

void WriteProgram(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    ::chmod(path.c_str(), 0755);
}

class RunEmulatorTest : public LoaderTest {
protected:
    RunEmulatorTest()
        : record(temp / "record"), images(temp / "disc's $(folder) & `more`/"),
          recordVariable("VESTREL_TEST_RECORD", record.c_str()) {
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        std::filesystem::create_directories(record);
        std::filesystem::create_directories(images);
        WriteProgram(own + "vestrel", kFakeEmulator);
        WriteProgram(own + "joytokey", kFakeJoystickTool);
        WriteFile(own + "BIOS.BIN", "bios");
        for (const char* tool : {"gentoc", "satconv"})
            std::filesystem::copy_file(VESTREL_BINARY_DIR "/bin/" + std::string(tool), own + tool);
    }

    std::unique_ptr<TLoaderByDervo> StartWith(std::vector<ImageCdDevice> devices) {
        LoaderEnvironment environment = Environment();
        environment.loadCdLibrary = [devices] { return MakeImageCdLibrary(devices); };
        auto form = std::make_unique<TLoaderByDervo>(environment);
        form->FormCreate();
        form->show();
        WatchTheRuns(*form);
        return form;
    }

    // A raw image of 30 sectors whose header names the area letter; the sheet naming it.
    void WriteDisc(const std::string& folder, const std::string& sheet, const std::string& image, char area) {
        std::string disc = std::string(16, '\0') + FixtureHeader(area);
        disc[15] = 1;
        WriteFile(folder + image, disc + std::string(30 * 2352 - disc.size(), '\0'));
        WriteSheet(folder + sheet, image);
    }

    static void WriteSheet(const std::string& path, const std::string& image) {
        WriteFile(path, "FILE \"" + image + "\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
    }

    // Clicks a run button, having the sheet chosen when a dialog asks.
    void Click(TLoaderByDervo& form, QPushButton* button, const std::string& sheet = "") {
        if (!sheet.empty()) dialogs.chosenFiles = {sheet};
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(form.isVisible());
    }

    // Looks at the loader while each run of the emulator waits for it, as the loader handles
    // its events during the run: the window's visibility and whether the joystick tool runs
    // go into the run's record, and then the run may end.
    void WatchTheRuns(TLoaderByDervo& form) {
        watch.disconnect();
        QObject::connect(&watch, &QTimer::timeout, [this, watched = QPointer<TLoaderByDervo>(&form)] {
            for (int n = 0; watched && PathExists(record + "/run" + std::to_string(n)); ++n) {
                const std::string run = record + "/run" + std::to_string(n) + "/";
                if (!PathExists(run + "recorded") || PathExists(run + "looked")) continue;
                const QProcess* tool = watched->JoyToKeyProcess.get();
                const bool isToolRunning = tool && tool->state() == QProcess::Running &&
                                           ::kill(pid_t(tool->processId()), 0) == 0;
                WriteFile(run + "seen", std::string(watched->isVisible() ? "visible\n" : "hidden\n") +
                                            (isToolRunning ? "joytokey\n" : ""));
                std::filesystem::rename(run + "seen", run + "looked");
            }
        });
        watch.start(10);
    }

    std::vector<EmulatorRun> Runs() const {
        std::vector<EmulatorRun> runs;
        for (int n = 0; PathExists(record + "/run" + std::to_string(n)); ++n) {
            const std::string run = record + "/run" + std::to_string(n) + "/";
            EmulatorRun seen;
            std::string arguments = ReadFile(run + "argv");
            for (size_t at = 0; at < arguments.size();) {
                size_t end = arguments.find('\n', at);
                seen.arguments.push_back(arguments.substr(at, end - at));
                at = end + 1;
            }
            seen.folder = ReadFile(run + "cwd");
            seen.baseIni = ReadFile(run + "base.ini");
            seen.toc = ReadFile(run + "toc.bin");
            const std::string looked = ReadFile(run + "looked");
            if (!looked.empty()) seen.isLoaderVisible = looked.starts_with("visible");
            seen.isJoystickToolRunning = looked.find("joytokey") != std::string::npos;
            runs.push_back(seen);
        }
        return runs;
    }

    static std::optional<std::string> BaseIniKey(const EmulatorRun& run, const char* key) {
        return IniDocument(run.baseIni).Find("BASEINFO", key);
    }

    std::string ImageArea(const std::string& image) { return ReadFile(image).substr(16 + 0x40, 1); }

    // The TOC gentoc makes for the 30-sector image.
    static std::string DiscToc() { return Record(1, 0x41, 150) + Record(0xAA, 0x01, 180); }

    std::string record;
    std::string images;
    ScopedVariable recordVariable;
    QTimer watch;
};

TEST_F(RunEmulatorTest, RunCueBinRepairsMakesTheTocAndRunsTheImage) {
    WriteDisc(images, "my game.cue", "my game.bin", 'E');
    WriteFile(own + "toc.bin", "stale");
    auto form = StartWith({});
    ASSERT_TRUE(form->CheckBox9->isChecked());  // the defaults: check the sheet, region from it
    ASSERT_TRUE(form->CheckBox3->isChecked());
    form->ComboBox3->setCurrentIndex(0);
    Click(*form, form->Button2, images + "my game.cue");
    EXPECT_EQ(dialogs.openRequests.back(), "CUE|*.cue []");
    EXPECT_TRUE(dialogs.messages.empty());
    std::vector<EmulatorRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].arguments, std::vector<std::string>{"-i"});
    EXPECT_EQ(runs[0].folder, own.substr(0, own.size() - 1) + "\n");
    // The check reads the image's name in upper case, and the repair gives it that name.
    EXPECT_EQ(BaseIniKey(runs[0], "DISK1IMG"), images + "MY_GAME.BIN");
    EXPECT_EQ(BaseIniKey(runs[0], "DISK1TOC"), own + "toc.bin");
    EXPECT_EQ(BaseIniKey(runs[0], "AREA"), "12");  // the header's region
    EXPECT_EQ(runs[0].toc, DiscToc());
    EXPECT_FALSE(runs[0].isJoystickToolRunning);
    EXPECT_EQ(runs[0].isLoaderVisible, false);
    EXPECT_EQ(form->ComboBox3->currentText(), "Europ");
    EXPECT_EQ(ListTree(images), "MY_GAME.BIN\nmy_game.cue\n");  // the TOC file moved away
    EXPECT_EQ(ImageArea(images + "MY_GAME.BIN"), "E");

    // The image is what "Run last CUE / BIN" runs next.
    Click(*form, form->Button3);
    runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].arguments, std::vector<std::string>{"-i"});
    EXPECT_EQ(BaseIniKey(runs[1], "DISK1IMG"), images + "MY_GAME.BIN");
    EXPECT_EQ(runs[1].toc, DiscToc());
}

TEST_F(RunEmulatorTest, ForceRegionPatchesTheImageAndBeatsTheHeader) {
    WriteDisc(images, "game.cue", "game.bin", 'E');
    auto form = StartWith({});
    form->CheckBox2->setChecked(true);
    form->ComboBox3->setCurrentIndex(0);  // Japan
    Click(*form, form->Button2, images + "game.cue");
    std::vector<EmulatorRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(ImageArea(images + "game.bin"), "J");
    EXPECT_EQ(form->ComboBox3->currentText(), "Japan");
    EXPECT_EQ(BaseIniKey(runs[0], "AREA"), "1");
}

// Without the check the names keep their blanks: every tool and the emulator get them intact.
// A sheet in the emulator's own folder keeps the TOC file the TOC tool made there.
TEST_F(RunEmulatorTest, UncheckedSheetsKeepTheirNamesAndASheetBesideTheEmulatorKeepsItsToc) {
    WriteDisc(own, "my game.cue", "my ga'me.bin", 'U');
    WriteFile(own + "toc.bin", "stale");
    auto form = StartWith({});
    form->CheckBox9->setChecked(false);
    form->CheckBox2->setChecked(true);
    form->ComboBox3->setCurrentIndex(4);  // Europ
    dialogs.chosenFiles = {own + "my game.cue"};
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    std::vector<EmulatorRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(BaseIniKey(runs[0], "DISK1IMG"), own + "my ga'me.bin");
    EXPECT_EQ(runs[0].toc, DiscToc());
    EXPECT_EQ(ImageArea(own + "my ga'me.bin"), "E");
    EXPECT_EQ(runs[0].isLoaderVisible, true);  // the window stays while it waits
    EXPECT_TRUE(PathExists(own + "my game.cue"));
}

TEST_F(RunEmulatorTest, FailedSheetsAndToolsStartNothing) {
    WriteDisc(images, "good.cue", "good.bin", 'J');
    WriteFile(images + "bad.cue", "FILE \"gone.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
    WriteFile(images + "toc.bin", "stale");
    auto form = StartWith({});
    struct Case {
        const char* what;
        const char* sheet;
        bool isChecked;
        const char* message;
    };
    const Case cases[] = {
        {"the check fails", "bad.cue", true, "Error while try to find *.BIN"},
        {"the TOC tool fails", "bad.cue", false, "gentoc made no toc.bin from bad.cue: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->CheckBox9->setChecked(c.isChecked);
        dialogs.messages.clear();
        Click(*form, form->Button2, images + c.sheet);
        EXPECT_EQ(dialogs.messages.back().find(c.message), 0u) << dialogs.messages.back();
        EXPECT_TRUE(Runs().empty());
    }
    // The stale TOC never passes for a new one, and nothing the run did not make is removed.
    EXPECT_EQ(ReadFile(images + "toc.bin"), "stale");
    EXPECT_EQ(ListTree(own), "BIOS.BIN\ngentoc\njoytokey\nsatconv\nvestrel\n");

    // Something in the way of the emulator's toc.bin ends the run.
    std::filesystem::create_directories(own + "toc.bin/held");
    form->CheckBox9->setChecked(true);
    dialogs.messages.clear();
    Click(*form, form->Button2, images + "good.cue");
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Cannot put toc.bin into " + own + ": the emulator's toc.bin: " +
                                                         own + "toc.bin is a folder"});
    EXPECT_TRUE(Runs().empty());
    EXPECT_EQ(ReadFile(images + "toc.bin"), DiscToc());  // the new TOC file is kept

    // So does a link there, which is neither written through nor replaced, on this file
    // system and on another (where the TOC would be copied).
    std::filesystem::remove_all(own + "toc.bin");
    WriteFile(images + "other.bin", "another disc's file");
    std::filesystem::create_symlink(images + "other.bin", own + "toc.bin");
    for (const bool isElsewhere : {false, true}) {
        SCOPED_TRACE(isElsewhere ? "the sheet on another file system" : "the sheet on this file system");
        std::string sheets = images;
        char shm[] = "/dev/shm/vestrel-sheets-XXXXXX";
        if (isElsewhere) {
            ASSERT_TRUE(::mkdtemp(shm));
            sheets = std::string(shm) + "/";
            for (const char* name : {"good.cue", "good.bin"}) std::filesystem::copy_file(images + name, sheets + name);
        }
        dialogs.messages.clear();
        Click(*form, form->Button2, sheets + "good.cue");
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Cannot put toc.bin into " + own + ": the emulator's toc.bin: " +
                                                             own + "toc.bin is a link to " + images + "other.bin" +
                                                             "; nothing is written through it, and it is left as it is"});
        EXPECT_TRUE(Runs().empty());
        EXPECT_EQ(ReadFile(images + "other.bin"), "another disc's file");
        EXPECT_TRUE(std::filesystem::is_symlink(own + "toc.bin"));
        if (isElsewhere) std::filesystem::remove_all(shm);
    }

    dialogs.chosenFiles = {std::nullopt};  // cancelled: nothing happens
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    EXPECT_TRUE(Runs().empty());
}

// The TOC step against every shape of the table at the sheet folder's toc.bin, with the image
// GAME.BIN beside it as the file the run keeps: no file the sheet names is written over or
// removed, nothing the run did not make is removed, and a run that cannot go on says why. A
// shape that gives the image another name is the name the sheet gives it. A full disk is the
// failing case. Last, the image itself is named TOC.BIN.
TEST_F(RunEmulatorTest, TheTocStepKeepsEveryFileTheSheetNamesForEveryShape) {
    auto form = StartWith({});
    // Runs the sheet game.cue of images under the size limit; whether the emulator ran.
    auto run = [&](rlim_t fileSizeLimit) {
        const size_t runsBefore = Runs().size();
        dialogs.messages.clear();
        {
            ScopedCurrentFolder here(images);  // for /proc/self/cwd
            ScopedFullDisk full(fileSizeLimit);
            Click(*form, form->Button2, images + "game.cue");
        }
        const bool hasRun = Runs().size() > runsBefore;
        if (hasRun) {
            EXPECT_EQ(Runs().back().toc, DiscToc());
            EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
        } else {
            EXPECT_EQ(dialogs.messages.size(), 1u);
        }
        return hasRun;
    };
    const auto overwrites = [&](const std::string& toc, const std::string& image) {
        return "The TOC cannot be made: toc.bin " + toc + " would overwrite the file the sheet names " + image +
               " (the same file)";
    };
    for (const FileShape& shape : kFileShapes) {
        SCOPED_TRACE(shape.name);
        if (shape.asNobody) continue;  // the loader and its tools run as the test's user
        std::filesystem::remove_all(images);
        std::filesystem::create_directories(images);
        std::filesystem::remove_all(own + "toc.bin");
        WriteDisc(images, "game.cue", "GAME.BIN", 'J');
        const std::string place = images + "toc.bin";
        const MadeShape made = shape.Make(place, images + "GAME.BIN");
        const bool isShapeOtherName = made.path != place;
        if (isShapeOtherName) {
            WriteSheet(images + "game.cue", made.path);
        } else if (shape.family == FileShape::kRefusedRun) {
            WriteSheet(images + "game.cue", "GONE.BIN");
        }
        const std::string image = ReadFile(images + "GAME.BIN");
        const FolderSnapshot before = SnapshotOf(images);
        const bool hasRun = run(shape.fileSizeLimit);
        const FolderSnapshot after = SnapshotOf(images);
        EXPECT_EQ(ReadFile(images + "GAME.BIN"), image);
        EXPECT_EQ(NewNames(before, after), "");
        std::string lost = LostOrChanged(before, after);
        // Only a run that went on replaced what was at toc.bin with its TOC and took that away.
        if (hasRun && lost.starts_with("toc.bin: ") && lost.find('\n') == lost.size() - 1) lost.clear();
        EXPECT_EQ(lost, "");
        const std::string shown = dialogs.messages.empty() ? "" : dialogs.messages[0];
        switch (shape.family) {
        case FileShape::kNamesKeptFile:
            // toc.bin itself the image: the run stops before gentoc runs.
            if (!isShapeOtherName) {
                EXPECT_EQ(shown, overwrites(place, images + "GAME.BIN"));
            }
            break;
        case FileShape::kKeptInOtherCase: EXPECT_TRUE(hasRun); break;
        case FileShape::kUnusable:
            if (!isShapeOtherName) {
                EXPECT_EQ(shown.find("The TOC cannot be made: toc.bin: " + place), 0u) << shown;
            }
            break;
        case FileShape::kFullDisk:
            EXPECT_EQ(shown.find("gentoc made no toc.bin from game.cue: "), 0u) << shown;
            break;
        case FileShape::kRefusedRun: EXPECT_FALSE(hasRun); break;
        case FileShape::kReadOnly: break;
        }
    }

    // An image named TOC.BIN holds the name gentoc writes, whatever its letter case.
    std::filesystem::remove_all(images);
    std::filesystem::create_directories(images);
    WriteDisc(images, "game.cue", "TOC.BIN", 'J');
    const std::string image = ReadFile(images + "TOC.BIN");
    EXPECT_FALSE(run(RLIM_INFINITY));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{overwrites(images + "TOC.BIN", images + "TOC.BIN")});
    EXPECT_EQ(ListTree(images), "TOC.BIN\ngame.cue\n");
    EXPECT_EQ(ReadFile(images + "TOC.BIN"), image);
}

// With the check off, a sheet that fails it after a good run names its own image or none:
// the earlier image is neither run nor patched.
TEST_F(RunEmulatorTest, AFailedCheckNeverRunsNorPatchesTheEarlierImage) {
    const std::string first = images + "first/", second = images + "second/";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    WriteDisc(first, "game.cue", "game.bin", 'J');
    WriteDisc(second, "game.cue", "game.bin", 'J');  // the sheet is replaced by each case
    auto form = StartWith({});
    struct Case { const char* what; const char* fileLine; bool isRun; };
    const Case cases[] = {
        {"an audio first track", "FILE \"game.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n", true},
        {"an unquoted name", "FILE game.bin BINARY\r\n  TRACK 01 MODE1/2352\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->CheckBox9->setChecked(true);
        form->CheckBox2->setChecked(false);
        Click(*form, form->Button2, first + "game.cue");
        ASSERT_EQ(BaseIniKey(Runs().back(), "DISK1IMG"), first + "game.bin");
        const size_t runs = Runs().size();

        WriteFile(second + "game.cue", std::string(c.fileLine) + "    INDEX 01 00:00:00\r\n");
        form->CheckBox9->setChecked(false);
        form->CheckBox2->setChecked(true);
        form->ComboBox3->setCurrentIndex(4);  // Europ
        Click(*form, form->Button2, second + "game.cue");
        EXPECT_EQ(ImageArea(first + "game.bin"), "J");
        ASSERT_EQ(Runs().size(), runs + (c.isRun ? 1 : 0));
        if (c.isRun) {
            EXPECT_EQ(BaseIniKey(Runs().back(), "DISK1IMG"), second + "game.bin");
            EXPECT_EQ(ImageArea(second + "game.bin"), "E");
        }
        EXPECT_EQ(Stored(own + "base.ini", "BASEINFO", "DISK1IMG"), (c.isRun ? second : first) + "game.bin");
    }
}

// A sheet may name its image in another folder, by a full path or above its own folder: the
// region tool patches it there and DISK1IMG holds its full path.
TEST_F(RunEmulatorTest, ImagesInOtherFoldersRun) {
    const std::string sheets = images + "sheets/", other = temp / "other drive/";
    std::filesystem::create_directories(sheets);
    std::filesystem::create_directories(other);
    const std::string track = "\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";
    auto form = StartWith({});
    form->CheckBox2->setChecked(true);
    form->ComboBox3->setCurrentIndex(2);  // USA/Canada
    struct Case { const char* what; std::string fileName; std::string image; std::string diskImage; };
    const Case cases[] = {
        {"a full path", other + "game.bin", other + "game.bin", other + "game.bin"},
        {"above the sheet", "..\\up.bin", images + "up.bin", sheets + "../up.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteDisc(FolderOf(c.image), "unused.cue", c.image.substr(FolderOf(c.image).size()), 'J');
        WriteFile(sheets + "game.cue", "FILE \"" + c.fileName + track);
        dialogs.messages.clear();
        Click(*form, form->Button2, sheets + "game.cue");
        EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
        ASSERT_FALSE(Runs().empty());
        EXPECT_EQ(BaseIniKey(Runs().back(), "DISK1IMG"), c.diskImage);
        EXPECT_EQ(Runs().back().toc, DiscToc());
        EXPECT_EQ(ImageArea(c.image), "U");
    }
}

TEST_F(RunEmulatorTest, RunLastNeedsTheImageAndTheToc) {
    WriteFile(images + "game.bin", "image");
    struct Case {
        const char* what;
        std::optional<std::string> image;  // DISK1IMG
        bool hasToc;
    };
    const Case cases[] = {
        {"no DISK1IMG", std::nullopt, true},
        {"an empty DISK1IMG", "", true},
        {"a missing image", images + "gone.bin", true},
        {"no toc.bin", images + "game.bin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(own + "base.ini");
        std::filesystem::remove(own + "toc.bin");
        if (c.image) Store(own + "base.ini", "BASEINFO", "DISK1IMG", *c.image);
        if (c.hasToc) WriteFile(own + "toc.bin", "toc");
        auto form = StartWith({});
        form->CheckBox10->setChecked(true);
        dialogs.messages.clear();
        QTest::mouseClick(form->Button3, Qt::LeftButton);
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{"No image information in base.ini file"});
        EXPECT_TRUE(Runs().empty());
        EXPECT_FALSE(PathExists(record + "/joytokey.pid"));
    }
}

// Whatever keeps the emulator from running is said in a box, with its own words when it ran:
// a BIOS that is not there, a program that cannot be started, and a run that fails.
TEST_F(RunEmulatorTest, WhatKeepsTheEmulatorFromRunningIsSaid) {
    WriteFile(images + "game.bin", "image");
    Store(own + "base.ini", "BASEINFO", "DISK1IMG", images + "game.bin");
    WriteFile(own + "toc.bin", "toc");
    const std::string bios = own + "BIOS.BIN";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string message;
        bool isRun;
    };
    const Case cases[] = {
        {"no BIOS", [&] { std::filesystem::remove(bios); }, "Cannot run the emulator: " + bios + " is missing", false},
        {"a BIOS folder", [&] { std::filesystem::remove(bios), std::filesystem::create_directories(bios); },
         "Cannot run the emulator: " + bios + " is not a file", false},
        {"an empty BIOS", [&] { WriteFile(bios, ""); }, "Cannot run the emulator: " + bios + " is empty", false},
        {"an emulator that cannot be run", [&] { ::chmod((own + "vestrel").c_str(), 0644); },
         "Cannot start " + own + "vestrel: Permission denied", false},
        {"an emulator that fails", [&] { WriteProgram(own + "vestrel", kFakeEmulator + std::string("echo 'no disc' >&2\nexit 3\n")); },
         own + "vestrel ended with exit code 3:\nno disc", true},
        {"an emulator ended by a signal", [&] { WriteProgram(own + "vestrel", kFakeEmulator + std::string("kill -9 $$\n")); },
         own + "vestrel was ended by signal 9 (Killed)", true},
    };
    auto form = StartWith({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(bios);
        WriteFile(bios, "bios");
        WriteProgram(own + "vestrel", kFakeEmulator);
        c.make();
        const size_t runs = Runs().size();
        dialogs.messages.clear();
        Click(*form, form->Button3);
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(Runs().size(), runs + (c.isRun ? 1 : 0));
    }
}

// What cannot be run as chosen is not run otherwise: an image whose region cannot be forced,
// a name base.ini cannot hold, and a base.ini that cannot be written.
TEST_F(RunEmulatorTest, WhatCannotRunAsChosenIsNotRun) {
    WriteDisc(images, "game.cue", "game.bin", 'E');
    const std::string broken = images + "line\nbreak/";
    std::filesystem::create_directories(broken);
    WriteDisc(broken, "game.cue", "game.bin", 'E');
    struct Case {
        const char* what;
        std::string sheet;
        std::function<void()> make;
        std::string message;
        const char* area;  // of game.bin afterwards: the region is patched before base.ini is written
    };
    const Case cases[] = {
        {"satconv fails", images + "game.cue", [&] { WriteProgram(own + "satconv", "#!/bin/sh\necho 'disc full' >&2\nexit 1\n"); },
         "The region of " + images + "game.bin could not be set to Japan: " + own + "satconv ended with exit code 1:\ndisc full", "E"},
        {"a line break in the image's folder", broken + "game.cue", [] {},
         "The run's names cannot be stored in base.ini: the value \"" + images + "line\\nbreak/game.bin\" of DISK1IMG in "
         "[BASEINFO] holds a line break, which the next start would read as more than one line; rename it to run it", "E"},
        {"base.ini cannot be written", images + "game.cue", [&] { std::filesystem::create_directories(own + "base.ini"); },
         "Cannot write the settings to " + own + "base.ini: ", "J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(own + "base.ini");
        std::filesystem::copy_file(VESTREL_BINARY_DIR "/bin/satconv", own + "satconv",
                                   std::filesystem::copy_options::overwrite_existing);
        c.make();
        auto form = StartWith({});
        form->CheckBox9->setChecked(false);
        form->CheckBox2->setChecked(true);
        form->ComboBox3->setCurrentIndex(0);  // Japan
        dialogs.messages.clear();
        Click(*form, form->Button2, c.sheet);
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.messages.back().substr(0, c.message.size()), c.message);
        EXPECT_TRUE(Runs().empty());
        if (!std::filesystem::is_directory(own + "base.ini")) {
            EXPECT_EQ(Stored(own + "base.ini", "BASEINFO", "DISK1IMG"), std::nullopt);
        }
        EXPECT_EQ(ImageArea(images + "game.bin"), c.area);
        form->close();
    }
}

// An image whose name ends in a blank is the one the emulator is told, not the image of the
// name without it that lies beside it.
TEST_F(RunEmulatorTest, AnImageNameEndingInABlankRunsThatImage) {
    WriteDisc(images, "game.cue", "game.bin ", 'E');
    WriteFile(images + "game.bin", "another disc");
    auto form = StartWith({});
    form->CheckBox9->setChecked(false);
    Click(*form, form->Button2, images + "game.cue");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(BaseIniKey(Runs()[0], "DISK1IMG"), images + "game.bin ");
    EXPECT_EQ(ReadIniText(own + "base.ini", "BASEINFO", "DISK1IMG", "", SIZE_MAX), images + "game.bin ");
}

// Names are handed to the tools and the emulator as the bytes they are, whatever the folder's
// encoding.
TEST_F(RunEmulatorTest, AFolderNameThatIsNoTextRuns) {
    const std::string folder = images + "d\xE9j\xE0 vu/";
    std::filesystem::create_directories(folder);
    WriteDisc(folder, "game.cue", "game.bin", 'E');
    auto form = StartWith({});
    form->CheckBox2->setChecked(true);
    form->ComboBox3->setCurrentIndex(0);  // Japan
    Click(*form, form->Button2, folder + "game.cue");
    EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front();
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(BaseIniKey(Runs()[0], "DISK1IMG"), folder + "game.bin");
    EXPECT_EQ(Runs()[0].toc, DiscToc());
    EXPECT_EQ(ImageArea(folder + "game.bin"), "J");
}

TEST_F(RunEmulatorTest, TheJoystickToolRunsBesideTheEmulatorAndEndsAfterIt) {
    WriteFile(images + "game.bin", "image");
    Store(own + "base.ini", "BASEINFO", "DISK1IMG", images + "game.bin");
    WriteFile(own + "toc.bin", "toc");
    auto form = StartWith({});
    form->CheckBox10->setChecked(true);
    Click(*form, form->Button3);
    std::vector<EmulatorRun> runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].isJoystickToolRunning);
    EXPECT_EQ(runs[0].isLoaderVisible, false);
    ASSERT_TRUE(form->JoyToKeyProcess);
    EXPECT_EQ(form->JoyToKeyProcess->state(), QProcess::NotRunning);
}

TEST_F(RunEmulatorTest, RunCdRunsTheDriveWithTheDiscsRegion) {
    WriteFile(temp / "usa.bin", std::string(16, '\0') + FixtureHeader('U') + std::string(20 * 2352, '\0'));
    WriteFile(temp / "foreign.bin", std::string(20 * 2352, 'x'));
    {
        auto none = StartWith({});  // no drive: nothing happens
        QTest::mouseClick(none->Button1, Qt::LeftButton);
        EXPECT_TRUE(Runs().empty());
        EXPECT_TRUE(dialogs.messages.empty());
    }
    AddDrive(0);
    AddDrive(1);
    auto form = StartWith({{0, 1, 0, "USA", temp / "usa.bin"}, {0, 2, 0, "FOREIGN", temp / "foreign.bin"}});
    form->ComboBox3->setCurrentIndex(0);
    form->ComboBox1->setCurrentIndex(0);
    Click(*form, form->Button1);  // without the automatic region
    form->CheckBox1->setChecked(true);
    Click(*form, form->Button1);
    std::vector<EmulatorRun> runs = Runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].arguments, std::vector<std::string>{"-DISK"});
    EXPECT_EQ(runs[0].folder, own.substr(0, own.size() - 1) + "\n");
    EXPECT_EQ(BaseIniKey(runs[0], "AREA"), "1");
    EXPECT_EQ(BaseIniKey(runs[1], "AREA"), "4");
    EXPECT_EQ(runs[0].isLoaderVisible, false);
    EXPECT_EQ(runs[1].isLoaderVisible, false);
    EXPECT_EQ(Stored(UserIni(), "CD", "DriveLetter"), "D");

    // A disc that is not the console's: its message, the joystick tool ended, nothing started.
    form->CheckBox10->setChecked(true);
    form->ComboBox1->setCurrentIndex(1);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"No Saturn CD found"});
    EXPECT_EQ(Runs().size(), 2u);
    ASSERT_TRUE(form->JoyToKeyProcess);  // it was started
    EXPECT_EQ(form->JoyToKeyProcess->state(), QProcess::NotRunning);
    EXPECT_TRUE(form->isVisible());
}

}  // namespace

// The emulator's process started by this one, or 0.
pid_t ChildNamed(const std::string& name) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc", error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        const std::string process = it->path().filename().string();
        if (process.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = ReadFile(it->path().string() + "/stat");
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) continue;
        if (stat.substr(open + 1, close - open - 1) != name) continue;
        if (std::stol(stat.substr(close + 4)) == long(::getpid())) return pid_t(std::stol(stat));
    }
    return 0;
}

// The real emulator, our boot image as its BIOS, on a raw disc made with mkrawdisc: the loader
// waits while it runs, until the test ends it as a user closing its window would.
TEST_F(RunEmulatorTest, TheLoaderRunsTheRealEmulatorUntilItIsEnded) {
    std::filesystem::remove(own + "vestrel");
    std::filesystem::create_symlink(VESTREL_BINARY_DIR "/bin/vestrel", own + "vestrel");
    std::filesystem::copy_file(VESTREL_BINARY_DIR "/boot/vestrel-boot.bin", own + "BIOS.BIN",
                               std::filesystem::copy_options::overwrite_existing);
    WriteFile(images + "game.iso", FixtureHeader('U') + std::string(16 * 2048 - 160, '\0'));
    const std::string mkrawdisc = VESTREL_BINARY_DIR "/bin/mkrawdisc";
    QProcess make;
    make.start(QFile::decodeName(mkrawdisc.c_str()),
               {"--iso", QFile::decodeName((images + "game.iso").c_str()), "--image",
                QFile::decodeName((images + "game.bin").c_str()), "--toc", QFile::decodeName((temp / "made.toc").c_str())});
    ASSERT_TRUE(make.waitForFinished(-1));
    ASSERT_EQ(make.exitCode(), 0);
    WriteFile(images + "game.cue", "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n");
    ScopedVariable video("SDL_VIDEODRIVER", "dummy"), audio("SDL_AUDIODRIVER", "dummy");
    auto form = StartWith({});

    // Once the emulator's window runs (its start-up no longer holds the terminate signal
    // blocked, and the window catches it), it is ended as its close box would end it.
    bool wasRunning = false;
    const auto hangs = std::chrono::steady_clock::now() + kHangGuard;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        pid_t emulator = ChildNamed("vestrel");
        if (emulator && std::chrono::steady_clock::now() > hangs) ::kill(emulator, SIGKILL);
        if (!emulator || BlocksSignal(emulator, SIGTERM) || !CatchesSignal(emulator, SIGTERM)) return;
        wasRunning = true;
        ::kill(emulator, SIGTERM);
        closer.stop();
    });
    closer.start(10);
    dialogs.chosenFiles = {images + "game.cue"};
    QTest::mouseClick(form->Button2, Qt::LeftButton);
    closer.stop();
    EXPECT_TRUE(wasRunning);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(ReadFile(own + "toc.bin"), ReadFile(temp / "made.toc"));  // gentoc's TOC is mkrawdisc's
    EXPECT_EQ(Stored(own + "base.ini", "BASEINFO", "DISK1IMG"), images + "game.bin");
    EXPECT_EQ(Stored(own + "base.ini", "BASEINFO", "AREA"), "4");
    EXPECT_TRUE(PathExists(SaturnFolder() + "BKRAM1.BIN"));
}
