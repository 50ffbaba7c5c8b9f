#include "loader/settings.h"

#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "loader/strings.h"
#include "platform/file_names.h"
#include "platform/optical_drives.h"
#include "platform/profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QStringList>
#include <QLineEdit>
#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

// A loader option in win.ini: "1" or "0" for a check box.
struct OptionKey {
    const char* key;
    QCheckBox* TLoaderByDervo::*box;
    int fallback;
};

// In the order they are read, and in the order they are written.
const OptionKey kOptionsRead[] = {
    {"1stJoypad", &TLoaderByDervo::CheckBox10, 0},   {"AutoCD", &TLoaderByDervo::CheckBox1, 0},
    {"AutoCueRegion", &TLoaderByDervo::CheckBox3, 1}, {"ChechCUE", &TLoaderByDervo::CheckBox9, 1},
    {"CustomRes", &TLoaderByDervo::CheckBox7, 1},    {"AutoRamClean", &TLoaderByDervo::CheckBox4, 0},
};
const OptionKey kOptionsWritten[] = {
    {"1stJoypad", &TLoaderByDervo::CheckBox10, 0},   {"CustomRes", &TLoaderByDervo::CheckBox7, 1},
    {"ChechCUE", &TLoaderByDervo::CheckBox9, 1},     {"AutoCueRegion", &TLoaderByDervo::CheckBox3, 1},
    {"AutoCD", &TLoaderByDervo::CheckBox1, 0},
};

// The emulator's memory files, in the order they are deleted.
const char* const kMemoryFiles[] = {"Bkram2.bin", "Bkram1.bin", "SMem.bin"};

constexpr char kSaturnUserFolder[] = "profiles\\saturn";

// Deletes the file whatever the letter case of its name; a missing file is no error.
void DeleteFileNoCase(const std::string& path) { ::unlink(FindNoCase(path).c_str()); }

std::string ReadText(std::string_view file, std::string_view section, std::string_view key,
                     std::string_view fallback) {
    return ReadIniText(file, section, key, fallback, kWholeText);
}

// A stored value that no configuration file holds: its text has a NUL byte, which no write
// stores.
const std::string kUnstored("\0unstored", 9);

// The box line for a settings file that a write just failed to change, with the reason.
QString WriteFailureText(const std::string& file) {
    return QString("Cannot write the settings to %1: %2")
        .arg(QFile::decodeName(ResolveIniPath(file).c_str()), QFile::decodeName(IniError().c_str()));
}

}  // namespace

std::optional<int32_t> ParseWholeNumber(std::string_view text) {
    bool isNegative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    int64_t number = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        if (digit >= base) return std::nullopt;
        number = number * base + digit;
        if (number > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (isNegative) number = -number;
    if (number > INT32_MAX) return std::nullopt;
    return int32_t(number);
}

int32_t ReadIniNumber(std::string_view file, std::string_view section, std::string_view key,
                      int32_t fallback) {
    return ParseWholeNumber(ReadText(file, section, key, "")).value_or(fallback);
}

void TLoaderByDervo::LoadInI() {
    // A user.ini or base.ini that is there but cannot be read as settings gives the defaults
    // like a missing one, but it is said, and no save writes over it.
    for (const std::string& file : {UserIniPath(), BaseIniPath()}) {
        std::string problem;
        if (!IsIniFileReadable(file, problem)) environment.dialogs->ShowMessage(this, QFile::decodeName(problem.c_str()));
    }
    for (const OptionKey& option : kOptionsRead)
        if (ReadIniInt(kWinIni, kLoaderSection, option.key, option.fallback) == 1)
            (this->*option.box)->setChecked(true);

    const std::string userIni = UserIniPath();
    Edit1->setText(QString::fromStdString(ReadText(userIni, "DISP", "FullScreenH", "800")));
    Edit2->setText(QString::fromStdString(ReadText(userIni, "DISP", "FullScreenV", "600")));
    for (int i = 0; i < kPadKeyCount; ++i) {
        P1Keys[size_t(i)] = ReadText(userIni, "P1KeyMap", kPadKeyNames[i], kPlayer1DefaultKeys[i]);
        P2Keys[size_t(i)] = ReadText(userIni, "P2KeyMap", kPadKeyNames[i], kPlayer2DefaultKeys[i]);
    }
    std::string width = ReadText(userIni, "DISP", "FullScreenH", "800");
    for (int i = 0; i < int(std::size(kResolutions)); ++i)
        if (width == kResolutions[i].width) ComboBox2->setCurrentIndex(i);

    if (ComboBox1->count() > 0) {
        std::string letter = ReadText(userIni, "CD", "DriveLetter", ComboBox1->itemText(0).toStdString());
        QString bare = QString::fromStdString(letter);
        ComboBox1->setCurrentIndex(0);
        for (int i = 0; i < ComboBox1->count(); ++i)
            if (ComboBox1->itemText(i) == bare + ":" || ComboBox1->itemText(i) == bare)
                ComboBox1->setCurrentIndex(i);
    }
    CheckBox6->setChecked(UpperCase(ReadText(userIni, "SMPC", "P2Enable", "TRUE")) != "FALSE");
    CheckBox8->setChecked(UpperCase(ReadText(userIni, "DISP", "FullScreenStart", "FALSE")) != "FALSE");

    int32_t area = ReadIniNumber(BaseIniPath(), "BASEINFO", "AREA", 1);
    for (int i = 0; i < int(std::size(kRegions)); ++i)
        if (area == kRegions[i].area) ComboBox3->setCurrentIndex(i);
    RememberStoredSettings();
}

std::vector<SettingValue> TLoaderByDervo::SettingsValues() const {
    std::vector<SettingValue> values;
    auto add = [&values](const std::string& file, const char* section, const char* key, std::string value) {
        values.push_back({file, {section, key, std::move(value)}});
    };
    add(kWinIni, kLoaderSection, "version", LoaderVersion);
    for (const OptionKey& option : kOptionsWritten)
        add(kWinIni, kLoaderSection, option.key, (this->*option.box)->isChecked() ? "1" : "0");
    add(kWinIni, kLoaderSection, "AutoRamClean", CheckBox4->isChecked() ? "1" : "0");

    const std::string userIni = UserIniPath();
    if (ComboBox1->currentIndex() >= 0)
        add(userIni, "CD", "DriveLetter", ComboBox1->currentText().left(1).toStdString());
    for (int i = 0; i < kPadKeyCount; ++i) add(userIni, "P1KeyMap", kPadKeyNames[i], P1Keys[size_t(i)]);
    for (int i = 0; i < kPadKeyCount; ++i) add(userIni, "P2KeyMap", kPadKeyNames[i], P2Keys[size_t(i)]);
    if (CheckBox6->isChecked()) {
        add(userIni, "SMPC", "P2Enable", "TRUE");
        add(userIni, "SMPC", "P2InputDevice", "0");
    } else {
        add(userIni, "SMPC", "P2Enable", "FALSE");
    }
    if (CheckBox7->isChecked()) {
        add(userIni, "DISP", "FullScreenH", Edit1->text().toStdString());
        add(userIni, "DISP", "FullScreenV", Edit2->text().toStdString());
    } else if (ComboBox2->currentIndex() >= 0) {
        const ResolutionEntry& resolution = kResolutions[ComboBox2->currentIndex()];
        add(userIni, "DISP", "FullScreenH", resolution.width);
        add(userIni, "DISP", "FullScreenV", resolution.height);
    }
    add(userIni, "DISP", "FullScreenStart", CheckBox8->isChecked() ? "TRUE" : "FALSE");

    const std::string baseIni = BaseIniPath();
    add(baseIni, "BASEINFO", "USERDIR", kSaturnUserFolder);
    if (ComboBox3->currentIndex() >= 0)
        add(baseIni, "BASEINFO", "AREA", std::to_string(kRegions[ComboBox3->currentIndex()].area));
    add(baseIni, "BASEINFO", "DISK1TOC", EmulatorFolder + "toc.bin");
    return values;
}

void TLoaderByDervo::RememberStoredSettings() {
    storedSettings.clear();
    for (const SettingValue& setting : SettingsValues()) {
        const IniValue& value = setting.value;
        std::string stored = ReadText(setting.file, value.section, value.key, kUnstored);
        const bool isStored = stored != kUnstored;
        storedSettings[{setting.file, value.section, value.key}] = {isStored, isStored ? std::move(stored) : value.value};
    }
}

bool TLoaderByDervo::SetInI() {
    if (CheckBox4->isChecked()) ClearSaturnMemory();
    // Only what differs from what the files held when the loader read them (or it wrote last)
    // is written: a key the user left alone keeps whatever an editor or another loader stored
    // meanwhile. A key the files lacked then, left at the loader's value, is written only
    // while they still lack it: on a first start the loader's defaults must not write over
    // the keys the user added by hand since.
    std::vector<SettingValue> changed;
    for (SettingValue& setting : SettingsValues()) {
        const IniValue& value = setting.value;
        auto stored = storedSettings.find({setting.file, value.section, value.key});
        if (stored == storedSettings.end() || stored->second.value != value.value ||
            (!stored->second.isStored && ReadText(setting.file, value.section, value.key, kUnstored) == kUnstored))
            changed.push_back(std::move(setting));
    }
    if (!StoreSettings(changed)) return false;
    for (const SettingValue& setting : changed)
        storedSettings[{setting.file, setting.value.section, setting.value.key}] = {true, setting.value.value};
    return true;
}

bool TLoaderByDervo::StoreSettings(const std::vector<SettingValue>& settings) {
    // Each file is replaced once, with all of its values, in the order they come.
    std::vector<std::string> files;
    for (const SettingValue& setting : settings)
        if (std::find(files.begin(), files.end(), setting.file) == files.end()) files.push_back(setting.file);
    QStringList failures;
    for (const std::string& file : files) {
        std::vector<IniValue> values;
        for (const SettingValue& setting : settings)
            if (setting.file == file) values.push_back(setting.value);
        if (!WriteIniValues(file, values)) failures << WriteFailureText(file);
    }
    if (!failures.isEmpty()) environment.dialogs->ShowMessage(this, failures.join('\n'));
    return failures.isEmpty();
}

bool TLoaderByDervo::IsWinIniReadable() {
    std::string problem;
    if (IsIniFileReadable(kWinIni, problem)) return true;
    environment.dialogs->ShowMessage(
        this, QFile::decodeName(problem.c_str()) +
                  "\nThe loader's options are not read, and base.ini and user.ini are kept as they are.");
    return false;
}

bool TLoaderByDervo::IsFirstStartOfVersion() {
    return ReadText(kWinIni, kLoaderSection, "version", "") != LoaderVersion;
}

void TLoaderByDervo::ResetAfterVersionChange(const std::vector<IniValue>& alsoStored) {
    // The new version is recorded, with the drive mappings emptied, before anything is
    // deleted: a win.ini that cannot take it would make every start a first one, deleting the
    // files again each time, and with no optical drive the mappings alone would write
    // nothing that could tell. So nothing is deleted unless the version is stored.
    std::vector<IniValue> values = alsoStored;
    values.push_back({kLoaderSection, "version", LoaderVersion});
    const size_t driveCount = OpticalDrives(environment.deviceFolder).size();
    for (size_t i = 0; i < driveCount; ++i) values.push_back({kLoaderSection, std::string(1, char('D' + i)) + ":", ""});
    if (!WriteIniValues(kWinIni, values)) {
        environment.dialogs->ShowMessage(
            this, WriteFailureText(kWinIni) +
                      "\nThe new version is not recorded, so base.ini and user.ini are kept as they are.");
        return;
    }
    DeleteConfigurationFiles();
}

void TLoaderByDervo::DeleteConfigurationFiles() {
    DeleteFileNoCase(BaseIniPath());
    DeleteFileNoCase(UserIniPath());
    // Nothing of the deleted files is stored any more: the next save writes all of it.
    std::erase_if(storedSettings, [this](const auto& stored) {
        const std::string& file = std::get<0>(stored.first);
        return stored.second.isStored && (file == BaseIniPath() || file == UserIniPath());
    });
}

void TLoaderByDervo::ClearSaturnMemory() {
    const std::string folder = SaturnFolder();
    for (const char* name : kMemoryFiles) DeleteFileNoCase(folder + name);
}
