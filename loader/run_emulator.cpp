// The three runs of the emulator: on the CD-ROM drive, on a CUE sheet the user chooses, and on
// the image run last.
#include "loader/child_program.h"
#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "loader/settings.h"
#include "loader/strings.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr char kEmulatorProgram[] = "vestrel";
constexpr char kTocFile[] = "toc.bin";
constexpr char kBiosFile[] = "BIOS.BIN";
constexpr char kNoCdDrive[] = "No CD-ROM Drive";
// How often the TOC file's delete and move are tried, and the pause between two tries: a file
// that stays locked ends the run instead of holding it forever.
constexpr int kTocAttempts = 10;
constexpr useconds_t kTocPauseMicroseconds = 100000;
// How long a wait for a program lets the window repaint between two looks.
constexpr int kRepaintMilliseconds = 25;
constexpr size_t kTocFileLimit = 1 << 20;

bool IsFile(const std::string& path) { return KindOfFile(FindNoCase(path)) == FileKind::Regular; }

// Deletes the file whatever its letter case; true when none is left.
bool DeleteFile(const std::string& path) {
    std::string existing = FindNoCase(path);
    ::unlink(existing.c_str());
    return KindOfFile(existing) == FileKind::Missing;
}

// A move that also crosses file systems, never replacing a file at the target.
bool MoveFile(const std::string& from, const std::string& to) {
    if (MoveNoReplace(from, to)) return true;
    if (errno != EXDEV || PathExists(FindNoCase(to))) return false;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(from, kTocFileLimit, bytes, error) ||
        !WriteFileReplacing(to, bytes.data(), bytes.size(), error))
        return false;
    return ::unlink(from.c_str()) == 0;
}

bool IsSameFolder(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::equivalent(a.empty() ? "." : a, b.empty() ? "." : b, error);
}

}  // namespace

void TLoaderByDervo::RunEmulator(const char* discSwitch) {
    // The emulator reads its BIOS from its folder; without one it has nothing to run.
    const std::string bios = FindNoCase(EmulatorFolder + kBiosFile);
    const char* biosProblem = nullptr;
    std::error_code error;
    switch (KindOfFile(bios)) {
    case FileKind::Missing: biosProblem = "is missing"; break;
    case FileKind::Regular:
        if (std::filesystem::file_size(bios, error) == 0 && !error) biosProblem = "is empty";
        break;
    default: biosProblem = "is not a file"; break;
    }
    if (biosProblem) {
        environment.dialogs->ShowMessage(this, QString("Cannot run the emulator: %1 %2")
                                                   .arg(QFile::decodeName(bios.c_str()), biosProblem));
        return;
    }
    // The window repaints while the emulator runs but takes no input.
    WaitingHooks hooks;
    hooks.intervalMilliseconds = kRepaintMilliseconds;
    hooks.whileWaiting = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
    const std::string failure =
        RunChildProgram(FindNoCase(EmulatorFolder + kEmulatorProgram), {discSwitch}, EmulatorFolder, hooks);
    if (!failure.empty()) environment.dialogs->ShowMessage(this, QFile::decodeName(failure.c_str()));
}

void TLoaderByDervo::EndRun() {
    EndJoyToKey();
    show();
}

void TLoaderByDervo::Button1Click() {
    if (ComboBox1->count() == 0 || (ComboBox1->count() == 1 && ComboBox1->itemText(0) == kNoCdDrive)) return;
    hide();
    if (CheckBox10->isChecked() && !RunPad()) {
        show();
        return;
    }
    if (CheckBox1->isChecked()) {
        CDInfoRec record;
        int area = CDInfo(ComboBox1->currentText().toStdString(), ComboBox1->currentIndex(), record);
        if (area == 0) {
            EndRun();
            return;
        }
        for (int i = 0; i < int(std::size(kRegions)); ++i)
            if (kRegions[i].area == area) ComboBox3->setCurrentIndex(i);
    }
    if (SetInI()) RunEmulator("-DISK");
    EndRun();
}

void TLoaderByDervo::Button3Click() {
    std::string image = HostPath(ReadIniText(BaseIniPath(), "BASEINFO", "DISK1IMG", "", kWholeText));
    if (image.empty() || !IsFile(image) || !IsFile(EmulatorFolder + kTocFile)) {
        environment.dialogs->ShowMessage(this, "No image information in base.ini file");
        return;
    }
    if (CheckBox10->isChecked() && !RunPad()) return;
    hide();
    if (SetInI()) RunEmulator("-i");
    EndRun();
}

bool TLoaderByDervo::PlaceTocFile() {
    if (IsSameFolder(CueState.CueFolder, EmulatorFolder)) return true;
    const std::string made = CueState.CueFolder + kTocFile, target = EmulatorFolder + kTocFile;
    bool isPlaced = false;
    for (int attempt = 0; attempt < kTocAttempts && !isPlaced; ++attempt) {
        if (attempt > 0) ::usleep(kTocPauseMicroseconds);
        isPlaced = DeleteFile(target) && MoveFile(made, target);
    }
    if (!isPlaced)
        environment.dialogs->ShowMessage(this, QString("Cannot put toc.bin into %1").arg(QFile::decodeName(EmulatorFolder.c_str())));
    return isPlaced;
}

void TLoaderByDervo::Button21bClick() {
    OpenDialog1.fileName.clear();
    OpenDialog1.filter = "CUE|*.cue";
    if (!ExecuteOpenDialog()) return;
    auto showMessage = [this](const std::string& text) {
        environment.dialogs->ShowMessage(this, QString::fromStdString(text));
    };
    CheckCue(CueState, OpenDialog1.fileName, showMessage);
    if (CheckBox9->isChecked()) {
        if (!CueState.CueCheckPassed) return;
        hide();
        if (!BlankRepair(CueState, showMessage)) {
            show();
            return;
        }
    }

    // The image as it exists, whatever the letter case the sheet gives its name in.
    const std::string image = CueImagePath(CueState);
    // A name base.ini cannot hold as it is (a line break would tell the emulator another
    // image and add lines of its own) stops the run before anything is patched or written.
    const IniValue names[] = {{"BASEINFO", "DISK1IMG", image}, {"BASEINFO", "DISK1TOC", EmulatorFolder + kTocFile}};
    for (const IniValue& value : names)
        if (const std::string problem = IniEntryProblem(value); !problem.empty()) {
            showMessage("The run's names cannot be stored in base.ini: " + problem + "; rename it to run it");
            show();
            return;
        }
    const std::string imageFolder = FolderOfFile(image);
    const int imageKind = ImageType(image, PathBuffer);
    const int region = ComboBox3->currentIndex();
    if (CheckBox2->isChecked()) {
        // Without a selected region there is no letter to patch the image to. An image that
        // keeps its region is not what the user asked to run.
        std::string failure;
        if (region >= 0 && !CueState.BinName.empty() &&
            !RunImageTool("satconv", {image.substr(imageFolder.size()), std::string("-c") + kRegions[region].letter},
                          imageFolder, &failure)) {
            showMessage("The region of " + image + " could not be set to " + kRegions[region].name + ": " + failure);
            show();
            return;
        }
    } else if (CheckBox3->isChecked() && imageKind >= 0) {
        for (int i = 0; i < int(std::size(kRegions)); ++i)
            if (uint8_t(kRegions[i].letter) == PathBuffer[kHeaderAreaLetter]) ComboBox3->setCurrentIndex(i);
    }
    if (CheckBox10->isChecked() && !RunPad()) {
        show();
        return;
    }

    // A toc.bin left from an earlier run must never pass for the new one.
    const std::string made = CueState.CueFolder + kTocFile;
    DeleteFile(made);
    if (!RunImageTool("gentoc", {CueState.CueName}, CueState.CueFolder) || !IsFile(made)) {
        environment.dialogs->ShowMessage(this, QString("gentoc made no toc.bin from %1").arg(QFile::decodeName(CueState.CueName.c_str())));
        EndRun();
        return;
    }
    if (!PlaceTocFile()) {
        EndRun();
        return;
    }
    if (StoreSettings({{BaseIniPath(), {"BASEINFO", "DISK1IMG", image}}}) && SetInI()) RunEmulator("-i");
    EndRun();
}
