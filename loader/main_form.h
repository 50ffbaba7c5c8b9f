#pragma once

#include "loader/cue_sheet.h"
#include "loader/disc_header.h"
#include "platform/profile.h"

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

class CdLibrary;
class Dialogs;
class NamedLock;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProcess;
class QPushButton;
class QTabWidget;

// The class name of the main window, also the name of the lock the loader holds while that
// window exists: the updater waits until nobody holds it.
inline constexpr char kLoaderWindowClass[] = "TLoaderByDervo";

// The keyboard map of one pad: the DirectInput key codes, in decimal, of UP, DOWN, LEFT,
// RIGHT, A, B, C, X, Y, Z, L, R and START in this order.
inline constexpr int kPadKeyCount = 13;
using PadKeys = std::array<std::string, kPadKeyCount>;

// What the main window takes from its surroundings; tests give their own.
struct LoaderEnvironment {
    Dialogs* dialogs = nullptr;
    // The folder of the loader's own program file, ending in the folder separator.
    std::string ownFolder;
    // Where the optical drives are looked for.
    std::string deviceFolder = "/dev";
    // Loads the CD library; none given, or none loaded, leaves the drive features disabled.
    std::function<std::unique_ptr<CdLibrary>()> loadCdLibrary;
    // Starts a program in a folder without waiting for it; true when it started. None given:
    // the system starts it.
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder)>
        startProgram;
};

// A value of one of the configuration files.
struct SettingValue {
    std::string file;
    IniValue value;
};

// The one open dialog the loader asks for files with; it keeps its filter and file name
// from one use to the next.
struct OpenDialog {
    QString filter;
    std::string fileName;
};

// The loader's main window: four pages of settings and actions.
class TLoaderByDervo : public QWidget {
public:
    explicit TLoaderByDervo(const LoaderEnvironment& environment, QWidget* parent = nullptr);
    ~TLoaderByDervo() override;

    // The start-up sequence: finds the emulator's folder, prepares the shared state and puts
    // the stored settings into the controls.
    void FormCreate();
    // The version and date into the caption and the About text, the first page active: the
    // part of the start-up that reads and writes no file.
    void ShowVersion();
    // Saves the settings and unloads the CD library; runs when the window closes.
    void FormClose();
    // Set when the start-up found no emulator: the program ends without showing the window.
    bool IsTerminateRequested() const { return isTerminateRequested; }
    bool IsCdLibraryLoaded() const { return cdLibrary != nullptr; }

    // The stored settings into the controls and key maps, and back. SetInI writes only the
    // values that differ from what the files held when LoadInI read them or SetInI wrote
    // them last; a value the files lacked then is written when the user changed it in the
    // loader or the files still lack it. False, after saying which file could not be written
    // and why, on a failure.
    void LoadInI();
    // Whether win.ini is missing or can be read; one that is there but cannot be read is said
    // in a box, and then it is neither written nor taken for a new version's first start.
    bool IsWinIniReadable();
    // Whether win.ini names another version than this one or none.
    bool IsFirstStartOfVersion();
    [[nodiscard]] bool SetInI();
    // Every value SetInI stores, for the controls as they are now, in the order written.
    std::vector<SettingValue> SettingsValues() const;
    // Writes the values, each file once; false, after saying which and why, when a file
    // cannot be written.
    [[nodiscard]] bool StoreSettings(const std::vector<SettingValue>& settings);
    // Run at the first start of a new version: stores the version (with alsoStored, in one
    // write of win.ini), forgets the drive mappings and deletes the emulator's configuration
    // files; when win.ini cannot be written nothing is deleted, and a box says why.
    void ResetAfterVersionChange(const std::vector<IniValue>& alsoStored = {});
    // Deletes the emulator's three memory files.
    void ClearSaturnMemory();
    // Deletes base.ini and user.ini.
    void DeleteConfigurationFiles();

    // Shows OpenDialog1; false when the user cancels, else its file name is the choice.
    bool ExecuteOpenDialog();

    // The three runs of the emulator: on the drive, on a chosen CUE sheet, on the image run last.
    void Button1Click();     // "Run CD"
    void Button21bClick();   // "Run CUE / BIN"
    void Button3Click();     // "Run last CUE / BIN"

    // Reads the header of the disc in the drive with this letter ("D:" form) and list position
    // into record; the disc's area code, or 0 after a failure, which it has reported.
    int CDInfo(const std::string& letter, int position, CDInfoRec& record);
    void Button4Click();     // "Show info" of the disc in a drive
    void Button33Click();    // "Config CD-ROM drives"

    // Click handlers.
    void ExitButtonClick();  // ExitButton, Button18 and Button20
    void Button24Click();
    void Button8Click();     // "Clear Saturn memory now"
    void Button17Click();    // "Reset config"
    void Button16Click();    // "Set Morvanti Directory"
    void Button21Click();    // "Show Morvanti Directory"
    void Button221Click();   // "Edit 'user.ini' file"
    void Button23Click();    // "Edit 'base.ini' file"
    void Button6Click();     // "Send BUG'S Raport"
    void Button7Click();     // "Homepage"
    void Button25Click();    // "Check for update"
    void Button9Click(QObject* sender);  // Button9 (player 1) and Button10 (player 2)
    void Button5Click();     // "AutoConfigure 1st player joypad"
    void Button11Click();    // "Configure 1st player joypad"
    void Button12Click();    // "ISO + WAVE -> CUE + ISO ( 2048 )"
    void Button13Click();    // "ISO + WAVE -> CUE+ BIN ( 2352 )"
    void Button14Click();    // "Give me tools"
    void Button15Click();    // "Show info" of a disc image

    // Writes our image tools and the joystick tool into folder (ending in the separator),
    // asking first when files hold their names; false when the user cancels, or after naming
    // the file when one cannot be written.
    bool Cexe(const std::string& folder);
    // Runs one of our tools from the loader's folder with the arguments, in folder, and waits
    // for it; true when it ran and succeeded, else failure (when given) says how it failed.
    bool RunImageTool(const char* tool, const std::vector<std::string>& arguments,
                      const std::string& folder, std::string* failure = nullptr);

    // The joystick tool's profile from player 1's keys as they are now; false, after saying
    // so, when a key cannot be written.
    [[nodiscard]] bool WriteJoyFile();
    // Starts the tool minimised for a run of the emulator; false, after saying so, when its
    // settings cannot be written, and then nothing is started.
    bool RunPad();
    // Ends the tool started last when it still runs; after a run of the emulator.
    void EndJoyToKey();

    // Files the loader reads and writes.
    std::string SaturnFolder() const;  // WindowsFolder + "profiles/saturn/", as found
    std::string UserIniPath() const;
    std::string BaseIniPath() const;

    // Shared state, filled by the start-up sequence.
    std::string LoaderVersion;
    std::string LoaderDate;
    std::string EmulatorFolder;
    std::string WindowsFolder;
    PadKeys P1Keys;
    PadKeys P2Keys;
    // The player the keyboard dialog edits: 1, or 2 for any other value.
    int KeyPlayer = 1;
    // The joystick tool started last, none before the first start.
    std::unique_ptr<QProcess> JoyToKeyProcess;
    // Settings of the loader itself, kept in its section of win.ini.
    std::string HomePageAddress;
    std::string BugReportMailbox;
    std::string UpdatePublicKey;

    // The sheet the last "Run CUE / BIN" checked, and its image.
    CueSheetState CueState;
    // The bytes of the disc header read last.
    HeaderBuffer PathBuffer{};

    OpenDialog OpenDialog1;
    // The folder of the ISO image being converted to a CUE sheet.
    std::string IsoFolder;

    // The controls, named as their object names.
    QTabWidget* PageControl1;
    QWidget* TabSheet1;  // "General"
    QWidget* TabSheet2;  // "Config"
    QWidget* TabSheet4;  // "Emu Tools"
    QWidget* TabSheet3;  // "About"

    QGroupBox* GroupBox2;
    QComboBox* ComboBox1;
    QPushButton* Button22;
    QGroupBox* GroupBox3;
    QComboBox* ComboBox2;
    QCheckBox* CheckBox7;
    QLineEdit* Edit1;
    QLabel* Label1;
    QLineEdit* Edit2;
    QCheckBox* CheckBox8;
    QGroupBox* GroupBox1;
    QComboBox* ComboBox3;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QCheckBox* CheckBox9;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* ExitButton;

    QGroupBox* GroupBox4;
    QCheckBox* CheckBox4;
    QPushButton* Button8;
    QGroupBox* GroupBox5;
    QPushButton* Button9;
    QCheckBox* CheckBox10;
    QPushButton* Button11;
    QPushButton* Button5;
    QCheckBox* CheckBox6;
    QPushButton* Button10;
    QGroupBox* GroupBox10;
    QLabel* StaticText2;
    QLabel* StaticText3;
    QPushButton* Button16;
    QPushButton* Button21;
    QPushButton* Button17;
    QPushButton* Button24;

    QGroupBox* GroupBox7;
    QComboBox* ComboBox4;
    QPushButton* Button4;
    QGroupBox* GroupBox8;
    QPushButton* Button14;
    QGroupBox* GroupBox9;
    QPushButton* Button15;
    QGroupBox* GroupBox11;
    QPushButton* Button221;
    QPushButton* Button23;
    QGroupBox* GroupBox6;
    QPushButton* Button12;
    QPushButton* Button13;
    QCheckBox* CheckBox5;
    QComboBox* files;
    QPushButton* Button20;

    QFrame* Bevel1;
    QLabel* StaticText1;
    QPlainTextEdit* Memo1;
    QPushButton* Button25;
    QPushButton* Button6;
    QPushButton* Button7;
    QPushButton* Button18;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateGeneralPage();
    void CreateConfigPage();
    void CreateEmuToolsPage();
    void CreateAboutPage();
    void ConnectHandlers();
    void FindEmulatorFolder();
    void ReadLoaderAddresses();
    // The update check behind "Check for update".
    void CheckForUpdate();
    // The joystick tool's files in the emulator's folder, and one key written into one of
    // them or the failure said.
    std::string JoyFilePath(const char* name) const;
    [[nodiscard]] bool WriteJoyText(const std::string& file, const char* section, const char* key,
                      const std::string& value);
    [[nodiscard]] bool WriteJoySettings(bool startIconified);
    bool StartJoyToKey();
    // The conversions' common start: the chosen image's name after the blank repair, and the
    // base name of the files made from it with these extensions; false when the user cancels
    // the choice or the question before files of those names are replaced.
    // A name that goes into the sheet (the WAV files' too, withAudio) that cannot be written
    // there is refused first, with a box.
    bool ChooseIsoImage(std::string& imageName, std::string& baseName,
                        std::initializer_list<const char*> madeExtensions, bool withAudio);
    // Whether every WAV file of IsoFolder has a name a sheet can hold; false after saying
    // which cannot.
    bool CanSheetHoldWaveNames();
    void WriteConvertedSheet(const std::string& sheetPath, const std::string& imageName, bool isRaw,
                             bool withAudio);

    // Starts the emulator with the switch of its disc source in its folder and waits until it
    // ends, the window repainting but taking no input meanwhile. Says why in a box when its
    // BIOS is not there, it cannot be started or it ends with a failure.
    void RunEmulator(const char* discSwitch);
    // The end of a run: the joystick tool ended, the window shown again.
    void EndRun();
    // The values of SettingsValues that the files hold now, and the loader's own values of
    // the keys they lack.
    void RememberStoredSettings();
    // Puts the TOC file the TOC tool wrote beside the sheet (made) into the emulator's folder;
    // false, after saying so, when it cannot, or when the toc.bin there is one of the sheet's
    // files.
    [[nodiscard]] bool PlaceTocFile(const std::string& made, const std::vector<std::string>& sheetFiles);

    LoaderEnvironment environment;
    std::unique_ptr<NamedLock> presence;
    std::unique_ptr<CdLibrary> cdLibrary;
    bool isTerminateRequested = false;
    // What the configuration files held of each value (file, section, key) when the loader
    // read them or wrote the value last; for a value they lacked then and the loader has not
    // written since, the loader's own value when it read them.
    struct StoredSetting {
        bool isStored;
        std::string value;
    };
    std::map<std::tuple<std::string, std::string, std::string>, StoredSetting> storedSettings;
};
