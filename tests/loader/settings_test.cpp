#include "tests/loader/loader_fixture.h"

#include "tests/file_shapes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <functional>
#include <optional>

namespace {

using namespace std::string_literals;

// Settings tests start after the first start of this version, so nothing is reset.
class LoaderSettingsTest : public LoaderTest {
protected:
    LoaderSettingsTest() { Store(WinIni(), "Mloader", "version", "0.8.3c"); }
    std::string BaseIni() const { return own + "base.ini"; }
};

TEST_F(LoaderSettingsTest, DriveLetterSelectsItsEntry) {
    AddDrive(0);
    AddDrive(1);
    AddDrive(2);
    struct Case { std::optional<std::string> stored; const char* selected; };
    const Case cases[] = {
        {"E", "E:"}, {"E:", "E:"}, {"F", "F:"},
        {"Q", "D:"},           // no such drive: the first entry
        {std::nullopt, "D:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("missing"));
        std::filesystem::remove(UserIni());
        if (c.stored) Store(UserIni(), "CD", "DriveLetter", *c.stored);
        auto form = Start();
        EXPECT_EQ(form->ComboBox1->currentText().toStdString(), c.selected);
        EXPECT_TRUE(form->SetInI());
        EXPECT_EQ(Stored(UserIni(), "CD", "DriveLetter"), std::string(1, c.selected[0]));
    }
}

TEST_F(LoaderSettingsTest, WithoutDrivesNoLetterIsWrittenUntilTheEntryIsChosen) {
    auto form = Start();
    EXPECT_TRUE(form->SetInI());
    EXPECT_EQ(Stored(UserIni(), "CD", "DriveLetter"), std::nullopt);
    form->ComboBox1->setCurrentIndex(0);
    EXPECT_TRUE(form->SetInI());
    EXPECT_EQ(Stored(UserIni(), "CD", "DriveLetter"), "N");
}

TEST_F(LoaderSettingsTest, AreaCodesAndTheRegionList) {
    struct Case { std::optional<std::string> stored; const char* region; const char* written; };
    const Case cases[] = {
        {"1", "Japan", "1"},     {"2", "Taiwan", "2"},       {"4", "USA/Canada", "4"},
        {"5", "Brazil", "5"},    {"12", "Europ", "12"},      {"0x0C", "Europ", "12"},
        {"3", "USA/Canada", "4"},  // no entry for 3: the list keeps its start
        {"Europe", "Japan", "1"},  // not a number: the default 1
        {std::nullopt, "Japan", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("missing"));
        std::filesystem::remove(BaseIni());
        if (c.stored) Store(BaseIni(), "BASEINFO", "AREA", *c.stored);
        auto form = Start();
        EXPECT_EQ(form->ComboBox3->currentText().toStdString(), c.region);
        EXPECT_TRUE(form->SetInI());
        EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "AREA"), c.written);
    }
}

TEST_F(LoaderSettingsTest, ResolutionFromTheListOrTheEdits) {
    Store(WinIni(), "Mloader", "CustomRes", "0");
    Store(UserIni(), "DISP", "FullScreenH", "1280");
    Store(UserIni(), "DISP", "FullScreenV", "720");
    {
        auto form = Start();
        EXPECT_EQ(form->ComboBox2->currentText().toStdString(), "1280x1024");
        EXPECT_EQ(form->Edit1->text().toStdString(), "1280");
        EXPECT_EQ(form->Edit2->text().toStdString(), "720");
        EXPECT_TRUE(form->SetInI());
        EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenH"), "1280");
        EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenV"), "1024");
    }
    // "Custom" writes the edits as typed, letters and overlong stored texts included.
    Store(UserIni(), "DISP", "FullScreenH", "12345678");
    auto form = Start();
    EXPECT_EQ(form->ComboBox2->currentText().toStdString(), "320x240");  // no entry: the start
    EXPECT_EQ(form->Edit1->text().toStdString(), "12345678");
    form->CheckBox7->setChecked(true);
    form->Edit2->setText("abc");
    EXPECT_TRUE(form->SetInI());
    EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenH"), "12345678");
    EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenV"), "abc");
}

TEST_F(LoaderSettingsTest, SizeEditsTakeAtMostSixTypedCharacters) {
    auto form = Start();
    form->Edit1->clear();
    form->Edit1->setFocus();
    for (char c : std::string("12345678")) form->Edit1->insert(QString(QChar(c)));
    EXPECT_EQ(form->Edit1->text().toStdString(), "123456");
}

TEST_F(LoaderSettingsTest, TrueFalseTexts) {
    struct Case { const char* key; std::optional<std::string> stored; bool isChecked; const char* written; };
    const Case cases[] = {
        {"P2Enable", "false", false, "FALSE"},  // upper-cased before the compare
        {"P2Enable", "FALSE", false, "FALSE"},
        {"P2Enable", "no", true, "TRUE"},       // anything but FALSE enables the pad
        {"P2Enable", "", true, "TRUE"},
        {"P2Enable", std::nullopt, true, "TRUE"},
        {"FullScreenStart", "true", true, "TRUE"},
        {"FullScreenStart", "False", false, "FALSE"},
        {"FullScreenStart", std::nullopt, false, "FALSE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.stored.value_or("missing"));
        std::filesystem::remove(UserIni());
        const char* section = std::string(c.key) == "P2Enable" ? "SMPC" : "DISP";
        if (c.stored) Store(UserIni(), section, c.key, *c.stored);
        Store(UserIni(), "SMPC", "P2InputDevice", "1");
        auto form = Start();
        QCheckBox* box = std::string(c.key) == "P2Enable" ? form->CheckBox6 : form->CheckBox8;
        EXPECT_EQ(box->isChecked(), c.isChecked);
        EXPECT_TRUE(form->SetInI());
        EXPECT_EQ(Stored(UserIni(), section, c.key), c.written);
        // The pad device is set to the keyboard only together with an enabled pad.
        if (section == std::string("SMPC")) {
            EXPECT_EQ(Stored(UserIni(), "SMPC", "P2InputDevice"), c.isChecked ? "0" : "1");
        }
    }
}

TEST_F(LoaderSettingsTest, OptionKeysCheckTheirBoxOnlyForOne) {
    struct Option { const char* key; QCheckBox* TLoaderByDervo::*box; bool isDefaultChecked; };
    const Option options[] = {
        {"1stJoypad", &TLoaderByDervo::CheckBox10, false},
        {"AutoCD", &TLoaderByDervo::CheckBox1, false},
        {"AutoCueRegion", &TLoaderByDervo::CheckBox3, true},
        {"ChechCUE", &TLoaderByDervo::CheckBox9, true},
        {"CustomRes", &TLoaderByDervo::CheckBox7, true},
        {"AutoRamClean", &TLoaderByDervo::CheckBox4, false},
    };
    struct Value { std::optional<std::string> stored; std::optional<bool> isChecked; };
    const Value values[] = {
        {"1", true}, {"0", false}, {"2", false}, {"yes", false}, {"01", true},
        {std::nullopt, std::nullopt},  // missing: the key's default
    };
    for (const Value& value : values) {
        SCOPED_TRACE(value.stored.value_or("missing"));
        std::filesystem::remove(WinIni());
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        for (const Option& option : options)
            if (value.stored) Store(WinIni(), "Mloader", option.key, *value.stored);
        auto form = Start();
        for (const Option& option : options) {
            bool isChecked = value.isChecked.value_or(option.isDefaultChecked);
            EXPECT_EQ(((*form).*option.box)->isChecked(), isChecked) << option.key;
        }
        EXPECT_TRUE(form->SetInI());
        for (const Option& option : options) {
            bool isChecked = value.isChecked.value_or(option.isDefaultChecked);
            EXPECT_EQ(Stored(WinIni(), "Mloader", option.key), isChecked ? "1" : "0") << option.key;
        }
    }
}

TEST_F(LoaderSettingsTest, SavingKeepsWhatTheEmulatorStored) {
    std::filesystem::create_directories(SaturnFolder());
    WriteFile(UserIni(),
              "[SOUND]\r\nSoundOn=1\r\n[P1KeyMap]\r\nUP=57\r\n[P2KeyMap]\r\nSTART=  28 \r\n");
    WriteFile(BaseIni(), "[BASEINFO]\r\nDISK1IMG=/games/my disc.bin\r\nUSERDIR=elsewhere\r\n");
    auto form = Start();
    EXPECT_EQ(form->P1Keys[0], "57");
    EXPECT_EQ(form->P1Keys[1], "31");   // the default for a missing key
    EXPECT_EQ(form->P2Keys[12], "28");
    EXPECT_EQ(form->P2Keys[0], "200");
    EXPECT_TRUE(form->SetInI());

    EXPECT_EQ(Stored(UserIni(), "SOUND", "SoundOn"), "1");
    const char* names[] = {"UP", "DOWN", "LEFT", "RIGHT", "A", "B", "C", "X", "Y", "Z", "L", "R", "START"};
    const char* player1[] = {"57", "31", "30", "32", "48", "49", "50", "34", "35", "36", "20", "22", "28"};
    const char* player2[] = {"200", "208", "203", "205", "79", "80", "81", "75", "76", "77", "71", "73", "28"};
    for (int i = 0; i < kPadKeyCount; ++i) {
        EXPECT_EQ(Stored(UserIni(), "P1KeyMap", names[i]), player1[i]) << names[i];
        EXPECT_EQ(Stored(UserIni(), "P2KeyMap", names[i]), player2[i]) << names[i];
    }
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "DISK1IMG"), "/games/my disc.bin");
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "USERDIR"), "profiles\\saturn");
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "DISK1TOC"), own + "toc.bin");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "version"), "0.8.3c");
    EXPECT_EQ(ReadFile(UserIni()).find("\n[SOUND]"), std::string::npos);  // still first
}

TEST_F(LoaderSettingsTest, AutomaticMemoryClearingOnSave) {
    std::filesystem::create_directories(SaturnFolder());
    for (const char* name : {"BKRAM1.BIN", "bkram2.bin", "SMEM.BIN", "games.dat"})
        WriteFile(SaturnFolder() + name, "data");
    auto form = Start();
    EXPECT_TRUE(form->SetInI());
    EXPECT_TRUE(PathExists(SaturnFolder() + "BKRAM1.BIN"));  // unchecked: kept
    form->CheckBox4->setChecked(true);
    EXPECT_TRUE(form->SetInI());
    EXPECT_EQ(ListTree(SaturnFolder()), "games.dat\nuser.ini\n");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "AutoRamClean"), "1");
}

TEST_F(LoaderSettingsTest, BadFilesGiveTheDefaults) {
    WriteFile(WinIni(), "[Mloader]\nversion=0.8.3c\n\0\xff[[[\n=1\nAutoCD\n"s);
    std::filesystem::create_directories(SaturnFolder());
    WriteFile(UserIni(), "[DISP\nFullScreenH 1024\n[]\n=\n");
    WriteFile(BaseIni(), "");
    auto form = Start();
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_TRUE(form->CheckBox3->isChecked());
    EXPECT_EQ(form->Edit1->text().toStdString(), "800");
    EXPECT_EQ(form->ComboBox3->currentText().toStdString(), "Japan");
    EXPECT_EQ(form->P1Keys[12], "28");
}

TEST_F(LoaderSettingsTest, AVanishedEmulatorFolderLosesOnlyBaseIni) {
    auto form = Start();
    std::filesystem::remove_all(own);
    EXPECT_FALSE(form->SetInI());  // base.ini has no folder to be written in
    EXPECT_FALSE(PathExists(own));
    EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenStart"), "FALSE");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "AutoRamClean"), "0");
}

// Only what the user changed in the loader is written back: what an editor or a second
// loader stored meanwhile in keys the user left alone stays.
TEST_F(LoaderSettingsTest, SavingWritesOnlyWhatTheUserChanged) {
    std::filesystem::create_directories(SaturnFolder());
    WriteFile(UserIni(), "[SMPC]\nP2Enable=TRUE\n");
    auto form = Start();
    ASSERT_TRUE(form->SetInI());  // the first save stores every key the files lack
    Store(UserIni(), "P1KeyMap", "UP", "99");
    Store(UserIni(), "DISP", "FullScreenStart", "TRUE");
    Store(UserIni(), "SMPC", "P2Enable", "FALSE");
    Store(WinIni(), "Mloader", "AutoCD", "1");
    Store(BaseIni(), "BASEINFO", "AREA", "5");
    form->P1Keys[1] = "45";
    form->CheckBox6->setChecked(false);  // off and on again: no change
    form->CheckBox6->setChecked(true);
    form->ComboBox3->setCurrentIndex(4);  // Europ: the user's change wins over the editor's
    form->close();
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "UP"), "99");
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "DOWN"), "45");
    EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenStart"), "TRUE");
    EXPECT_EQ(Stored(UserIni(), "SMPC", "P2Enable"), "FALSE");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "AutoCD"), "1");
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "AREA"), "12");
    EXPECT_TRUE(dialogs.messages.empty());

    // Files deleted by "Reset config" are written whole again.
    auto again = Start();
    dialogs.okAnswers = {true};
    again->Button17Click();
    ASSERT_TRUE(again->SetInI());
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "UP"), "99");
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "USERDIR"), "profiles\\saturn");
}

// On a first start the files lack the loader's keys. What the user adds to them by hand while
// the loader runs is not written over by the loader's defaults, at a save or the close; the
// keys still missing get the loader's values, and a key the user changed in the loader gets
// that change.
TEST_F(LoaderSettingsTest, KeysAddedByHandOnAFirstStartAreNotWrittenOver) {
    auto form = Start();
    Store(UserIni(), "P1KeyMap", "UP", "99");
    Store(UserIni(), "P1KeyMap", "DOWN", "98");
    Store(UserIni(), "DISP", "FullScreenStart", "TRUE");
    Store(WinIni(), "Mloader", "AutoCD", "1");
    Store(BaseIni(), "BASEINFO", "AREA", "5");
    form->P1Keys[1] = "45";
    ASSERT_TRUE(form->SetInI());
    form->close();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "UP"), "99");
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "DOWN"), "45");
    EXPECT_EQ(Stored(UserIni(), "P1KeyMap", "LEFT"), "30");
    EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenStart"), "TRUE");
    EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenH"), "800");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "AutoCD"), "1");
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "AREA"), "5");
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "USERDIR"), "profiles\\saturn");
}

// A value the files cannot hold is refused with its reason in the box that names a file that
// cannot be written, and the file keeps what it had.
TEST_F(LoaderSettingsTest, AValueTheFilesCannotHoldIsSaidWithItsReason) {
    auto form = Start();
    ASSERT_TRUE(form->SetInI());
    const std::string before = ReadFile(UserIni());
    form->CheckBox7->setChecked(true);
    form->Edit1->setText(QString("800") + QChar(u'\0') + "x");
    EXPECT_FALSE(form->SetInI());
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Cannot write the settings to " + UserIni() + ": cannot write " +
                                                         UserIni() + ": the value \"800\\0x\" of FullScreenH in [DISP] holds a "
                                                         "NUL byte, at which a reader of the file's text would take it to "
                                                         "end; it is left as it is"});
    EXPECT_EQ(ReadFile(UserIni()), before);
}

// An emulator folder whose name holds '\' is one folder: base.ini is read and written there.
TEST_F(LoaderSettingsTest, AnEmulatorFolderNamedWithABackslashHoldsBaseIni) {
    own = temp / kBackslashFolder + "/";
    std::filesystem::create_directories(own);
    WriteFile(own + "vestrel", "");
    WriteFile(BaseIni(), "[BASEINFO]\nAREA=12\n");
    auto form = Start();
    EXPECT_EQ(form->ComboBox3->currentText().toStdString(), "Europ");
    EXPECT_TRUE(form->SetInI());
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "AREA"), "12");
    EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "DISK1TOC"), own + "toc.bin");
    EXPECT_FALSE(PathExists(temp / "emu"));
}

// A settings file that cannot be written is named in a box with the reason; the other files
// are written all the same.
TEST_F(LoaderSettingsTest, ASaveThatFailsIsSaid) {
    struct Case {
        const char* what;
        std::function<void()> make;  // after the start
        std::string file;     // that cannot be written
        std::string written;  // another, written all the same
        rlim_t room = 0;      // when not 0, the disk is full past this many bytes a file
    };
    std::vector<Case> cases = {
        {"user.ini is a folder", [&] { std::filesystem::create_directories(UserIni()); }, UserIni(), BaseIni()},
        {"its folder is a file", [&] { std::filesystem::remove_all(SaturnFolder()), WriteFile(windows + "/profiles/saturn", ""); },
         UserIni(), BaseIni()},
        {"win.ini is a folder", [&] { std::filesystem::remove(WinIni()), std::filesystem::create_directories(WinIni()); },
         WinIni(), UserIni()},
        {"a full disk", [] {}, UserIni(), BaseIni(), 256},
    };
    // A link loop, like every other shape that is no settings file, is no missing one a new
    // file may take the place of.
    for (const FileShape& shape : kFileShapes) {
        if (shape.family != FileShape::kUnusable) continue;
        for (const auto& [file, other] : {std::pair(UserIni(), BaseIni()), std::pair(BaseIni(), UserIni())})
            cases.push_back({shape.name, [&shape, file] { std::filesystem::remove(file), shape.MakeAtName(file); },
                             file, other});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + c.file);
        auto form = Start();
        c.make();
        dialogs.messages.clear();
        const std::string folder = std::filesystem::path(c.file).parent_path();
        const FolderSnapshot before = SnapshotOf(folder);
        {
            std::optional<ScopedFullDisk> full;
            if (c.room) full.emplace(c.room);
            EXPECT_FALSE(form->SetInI());
        }
        if (c.file != WinIni()) {
            EXPECT_EQ(LostOrChanged(before, SnapshotOf(folder)), "");
        }
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const std::string said = "Cannot write the settings to " + c.file + ": ";
        EXPECT_EQ(dialogs.messages[0].substr(0, said.size()), said);
        EXPECT_GT(dialogs.messages[0].size(), said.size());  // with the reason
        EXPECT_TRUE(PathExists(c.written));
        form.reset();
        dialogs.messages.clear();
        std::filesystem::remove_all(windows);
        std::filesystem::remove_all(BaseIni());
        std::filesystem::create_directories(windows);
        Store(WinIni(), "Mloader", "version", "0.8.3c");
    }
}

// user.ini as another name of base.ini, over a user's file on a full disk or with a value no
// file can hold, each shape made at user.ini's own name (the loader names no other; the shapes
// that are no settings file are in ASaveThatFailsIsSaid, and the read-only ones need a user
// other than root, which the loader's window in this process is not): a save through a link
// writes the file it names; a file with a hard link, a full disk or the value fails with a box
// that names user.ini and says why, and user.ini's folder stays as it was.
TEST_F(LoaderSettingsTest, ASaveOfUserIniInEveryShapeAtItsNameIsWrittenOrSaid) {
    for (const FileShape& shape : kFileShapes) {
        if (shape.asNobody || shape.family == FileShape::kUnusable) continue;
        SCOPED_TRACE(shape.name);
        std::filesystem::remove_all(SaturnFolder());
        std::filesystem::create_directories(SaturnFolder());
        WriteFile(BaseIni(), "[BASEINFO]\nAREA=12\n");
        const MadeShape made = shape.Make(UserIni(), BaseIni());
        if (made.path != UserIni()) continue;
        struct stat info;
        const bool isWrittenThrough = shape.family == FileShape::kNamesKeptFile &&
                                      ::stat(UserIni().c_str(), &info) == 0 && info.st_nlink == 1;
        auto form = Start();
        if (shape.family == FileShape::kRefusedRun) form->Edit1->setText(QString("800") + QChar(u'\0'));
        const FolderSnapshot before = SnapshotOf(SaturnFolder());
        dialogs.messages.clear();
        bool isSaved = false;
        {
            std::optional<ScopedFullDisk> full;
            if (shape.fileSizeLimit != RLIM_INFINITY) full.emplace(shape.fileSizeLimit);
            isSaved = form->SetInI();
        }
        EXPECT_EQ(isSaved, isWrittenThrough);
        if (isWrittenThrough) {
            EXPECT_TRUE(dialogs.messages.empty());
            EXPECT_TRUE(std::filesystem::is_symlink(UserIni()));
            EXPECT_EQ(Stored(BaseIni(), "BASEINFO", "AREA"), "12");
            EXPECT_EQ(Stored(BaseIni(), "DISP", "FullScreenH"), "800");
            continue;
        }
        ASSERT_EQ(dialogs.messages.size(), 1u);
        const std::string said = "Cannot write the settings to " + UserIni() + ": ";
        const size_t at = dialogs.messages[0].find(said);
        ASSERT_NE(at, std::string::npos) << dialogs.messages[0];
        EXPECT_NE(dialogs.messages[0].find(UserIni(), at + said.size()), std::string::npos) << dialogs.messages[0];
        const FolderSnapshot after = SnapshotOf(SaturnFolder());
        EXPECT_EQ(LostOrChanged(before, after), "");
        EXPECT_EQ(NewNames(before, after), "");
    }
}

}  // namespace
