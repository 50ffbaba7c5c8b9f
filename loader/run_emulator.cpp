// The three runs of the emulator: on the CD-ROM drive, on a CUE sheet the user chooses, and on
// the image run last.
#include "loader/child_program.h"
#include "loader/cue_sheet.h"
#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "loader/settings.h"
#include "loader/strings.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/run_files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kEmulatorProgram[] = "vestrel";
constexpr char kTocFile[] = "toc.bin";
constexpr char kBiosFile[] = "BIOS.BIN";
constexpr char kNoCdDrive[] = "No CD-ROM Drive";
// How often the TOC file's move is tried, and the pause between two tries: a file
// that stays locked ends the run instead of holding it forever.
constexpr int kTocAttempts = 10;
constexpr useconds_t kTocPauseMicroseconds = 100000;
// How long a wait for a program lets the window repaint between two looks.
constexpr int kRepaintMilliseconds = 25;
constexpr size_t kTocFileLimit = 1 << 20;

bool IsFile(const std::string& path) { return KindOfFile(FindNoCase(path)) == FileKind::Regular; }

// Which regular file is at a name and when it last changed (links followed): a file made or
// written at the name afterwards has another version.
struct FileVersion {
    dev_t device;
    ino_t inode;
    timespec changed;
    bool operator==(const FileVersion& other) const {
        return device == other.device && inode == other.inode && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileVersion> VersionOfFile(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileVersion{info.st_dev, info.st_ino, info.st_ctim};
}

// What keeps the TOC file called role from being made or replaced at path: a file of the sheet
// there (the sheet first, then the files it names), or anything but a regular file (a named
// pipe, a folder, a link to nothing), which the TOC would lose; empty when nothing keeps it.
std::string TocFileProblem(const char* role, const std::string& path, const std::vector<std::string>& sheetFiles) {
    RunFiles files;
    for (size_t i = 0; i < sheetFiles.size(); ++i)
        files.Uses(i == 0 ? "the sheet" : "the file the sheet names", sheetFiles[i]);
    files.Writes(role, path);
    return files.Problem();
}

// Puts the file at from in place of what is at to (that name exactly), moving it in one step;
// across file systems it is copied whole first. A link at to is refused, as at any output's
// name. Empty, or why it failed.
[[nodiscard]] std::string ReplaceByMove(const std::string& from, const std::string& to) {
    if (std::string problem = OutputLinkProblem(to); !problem.empty()) return problem;
    BeforeFileChange();
    if (::rename(from.c_str(), to.c_str()) == 0) return {};
    if (errno != EXDEV) return std::strerror(errno);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(from, kTocFileLimit, bytes, error) ||
        !WriteOutputFile(to, bytes.data(), bytes.size(), error))
        return error;
    if (::unlink(from.c_str()) != 0) return "cannot remove " + from + ": " + std::strerror(errno);
    return {};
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
    // The image's full name as the run stored it, read as the emulator reads it.
    std::string image = ReadIniText(BaseIniPath(), "BASEINFO", "DISK1IMG", "", kWholeText);
    if (image.empty() || !IsFile(image) || !IsFile(EmulatorFolder + kTocFile)) {
        environment.dialogs->ShowMessage(this, "No image information in base.ini file");
        return;
    }
    if (CheckBox10->isChecked() && !RunPad()) return;
    hide();
    if (SetInI()) RunEmulator("-i");
    EndRun();
}

bool TLoaderByDervo::PlaceTocFile(const std::string& made, const std::vector<std::string>& sheetFiles) {
    if (IsSameFolder(CueState.CueFolder, EmulatorFolder)) return true;
    // The emulator's toc.bin is replaced by the new one, unless it is a file the sheet names (an
    // image of that name) or no regular file; a file whose name differs in letter case is none
    // of the TOC's.
    const std::string target = EmulatorFolder + kTocFile;
    std::string failure = TocFileProblem("the emulator's toc.bin", target, sheetFiles);
    if (failure.empty())
        for (int attempt = 0; attempt < kTocAttempts; ++attempt) {
            if (attempt > 0) ::usleep(kTocPauseMicroseconds);
            failure = ReplaceByMove(made, target);
            if (failure.empty()) return true;
        }
    environment.dialogs->ShowMessage(this, QString("Cannot put toc.bin into %1: %2")
                                               .arg(QFile::decodeName(EmulatorFolder.c_str()),
                                                    QFile::decodeName(failure.c_str())));
    return false;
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

    // gentoc writes toc.bin beside the sheet. A toc.bin there that is a file the sheet names (an
    // image of that name), or no regular file, stops the run before gentoc could write over it.
    // Nothing is removed for the new TOC: one left from an earlier run stays until gentoc
    // replaces it, and never passes for the new one, since only a file gentoc changed at that
    // name counts as made.
    const std::vector<std::string> sheetFiles = FilesOfSheet(CueState.CueFolder + CueState.CueName);
    // gentoc takes toc.bin whatever the letter case of the name that holds it.
    const std::string made = FindNoCase(CueState.CueFolder + kTocFile);
    const std::string problem = TocFileProblem("toc.bin", made, sheetFiles);
    if (!problem.empty()) {
        showMessage("The TOC cannot be made: " + problem);
        EndRun();
        return;
    }
    const std::optional<FileVersion> earlier = VersionOfFile(made);
    std::string failure;
    const std::optional<FileVersion> now =
        RunImageTool("gentoc", {CueState.CueName}, CueState.CueFolder, &failure) ? VersionOfFile(made) : std::nullopt;
    if (!now || now == earlier) {
        showMessage("gentoc made no toc.bin from " + CueState.CueName + (failure.empty() ? "" : ": " + failure));
        EndRun();
        return;
    }
    if (!PlaceTocFile(made, sheetFiles)) {
        EndRun();
        return;
    }
    if (StoreSettings({{BaseIniPath(), {"BASEINFO", "DISK1IMG", image}}}) && SetInI()) RunEmulator("-i");
    EndRun();
}
