#include "tests/loader/loader_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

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
        form->SetInI();
        EXPECT_EQ(Stored(UserIni(), "CD", "DriveLetter"), std::string(1, c.selected[0]));
    }
}

TEST_F(LoaderSettingsTest, WithoutDrivesNoLetterIsWrittenUntilTheEntryIsChosen) {
    auto form = Start();
    form->SetInI();
    EXPECT_EQ(Stored(UserIni(), "CD", "DriveLetter"), std::nullopt);
    form->ComboBox1->setCurrentIndex(0);
    form->SetInI();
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
        form->SetInI();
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
        form->SetInI();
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
    form->SetInI();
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
        form->SetInI();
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
        form->SetInI();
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
    form->SetInI();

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
    form->SetInI();
    EXPECT_TRUE(PathExists(SaturnFolder() + "BKRAM1.BIN"));  // unchecked: kept
    form->CheckBox4->setChecked(true);
    form->SetInI();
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
    form->SetInI();
    EXPECT_FALSE(PathExists(own));
    EXPECT_EQ(Stored(UserIni(), "DISP", "FullScreenStart"), "FALSE");
    EXPECT_EQ(Stored(WinIni(), "Mloader", "AutoRamClean"), "0");
}

}  // namespace
