// "ISO + WAVE -> CUE": a CUE sheet for an ISO image and the WAV files beside it.
#include "loader/cue_sheet.h"
#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "loader/strings.h"
#include "loader/taken_names.h"
#include "platform/file_names.h"
#include "platform/files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>

namespace {

// The two sheet layouts: the data track's sector size and image extension, and how the
// audio tracks' lines are indented.
struct SheetLayout {
    const char* sectorSize;
    const char* imageExtension;
    const char* indent;
};
constexpr SheetLayout kIsoLayout = {"2048", "iso", "      "};
constexpr SheetLayout kRawLayout = {"2352", "bin", ""};

bool LessNoCase(const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); }

// The files (never folders) of folder whose names end in ".wav" in any letter case, sorted
// without regard to letter case.
std::vector<std::string> WaveFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        std::error_code ignored;
        if (name.size() > 4 && LowerCase(name.substr(name.size() - 4)) == ".wav" && !it->is_directory(ignored))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), LessNoCase);
    return names;
}

// Gives a file the name with '_' for every blank; the name it has afterwards, the old one
// when another file holds the new name.
std::string UnderscoreName(const std::string& folder, const std::string& name) {
    std::string underscored = SpaceToUnderscore(name);
    if (underscored == name) return name;
    return MoveNoReplace(folder + name, folder + underscored) ? underscored : name;
}

// Whether a sheet's FILE line can hold the name: it is written between double quotes on one
// line.
bool CanSheetHold(const std::string& name) { return name.find_first_of("\"\r\n") == std::string::npos; }

QString CannotHoldText(const std::string& name) {
    return QString("The name %1 cannot be written into a CUE sheet (it holds a double quote or a line break)")
        .arg(QFile::decodeName(name.c_str()));
}

std::string TrackNumber(int track) {
    std::string number = std::to_string(track);
    return track < 10 ? "0" + number : number;
}

}  // namespace

// The chosen image under its underscored name, in IsoFolder; false when the user cancels the
// open dialog, or the question asked before the files made with these extensions replace
// files of their names, and then no file has changed; false too, after saying which, when the
// image's name or (withAudio) a WAV file's cannot be written into a sheet.
bool TLoaderByDervo::ChooseIsoImage(std::string& imageName, std::string& baseName,
                                    std::initializer_list<const char*> madeExtensions, bool withAudio) {
    OpenDialog1.fileName.clear();
    OpenDialog1.filter = "ISO|*.iso|*.*|*.*";
    if (!ExecuteOpenDialog()) return false;
    IsoFolder = FolderOfFile(OpenDialog1.fileName);
    IncludeBackslash(IsoFolder);
    std::string chosen = OpenDialog1.fileName.substr(FolderOfFile(OpenDialog1.fileName).size());
    if (!CanSheetHold(chosen)) {
        environment.dialogs->ShowMessage(this, CannotHoldText(chosen));
        return false;
    }
    if (withAudio && !CanSheetHoldWaveNames()) return false;
    baseName = LeftString(SpaceToUnderscore(chosen), -3);
    std::vector<std::string> made;
    for (const char* extension : madeExtensions) made.push_back(IsoFolder + baseName + extension);
    if (!MayReplaceFiles(*environment.dialogs, this, made)) return false;
    MakeOwnerWritable(IsoFolder + chosen);
    imageName = UnderscoreName(IsoFolder, chosen);
    return true;
}

// Writes the sheet: the data track on imageName, then one audio track per WAV file of the
// folder unless withAudio is false. The work list `files` holds the names the sheet gives.
void TLoaderByDervo::WriteConvertedSheet(const std::string& sheetPath, const std::string& imageName,
                                          bool isRaw, bool withAudio) {
    const SheetLayout& layout = isRaw ? kRawLayout : kIsoLayout;
    std::string text = "FILE \"" + imageName + "\" BINARY\r\n";
    text += std::string("TRACK 01 MODE1/") + layout.sectorSize + "\r\n";
    text += "INDEX 01 00:00:00\r\nPOSTGAP 00:02:00\r\n";
    files->clear();
    if (withAudio) {
        for (const std::string& wave : WaveFiles(IsoFolder)) files->addItem(QFile::decodeName(wave.c_str()));
        for (int i = 0; i < files->count(); ++i) {
            std::string wave = QFile::encodeName(files->itemText(i)).toStdString();
            if (!isRaw) MakeOwnerWritable(IsoFolder + wave);
            wave = UnderscoreName(IsoFolder, wave);
            files->setItemText(i, QFile::decodeName(wave.c_str()));
            text += "FILE \"" + wave + "\" WAVE\r\n";
            text += "TRACK " + TrackNumber(i + 2) + " AUDIO\r\n";
            if (i == 0) text += std::string(layout.indent) + "PREGAP 00:02:00\r\n";
            text += std::string(layout.indent) + "INDEX 01 00:00:00\r\n\r\n";
        }
    }
    // A sheet there before is replaced only by a whole new one (the user was asked).
    std::string error;
    if (!WriteNewFile(sheetPath, text.data(), text.size(), PendingFile::kOrdinaryFile, error))
        environment.dialogs->ShowMessage(this, QFile::decodeName(error.c_str()));
}

bool TLoaderByDervo::CanSheetHoldWaveNames() {
    for (const std::string& wave : WaveFiles(IsoFolder))
        if (!CanSheetHold(wave)) {
            environment.dialogs->ShowMessage(this, CannotHoldText(wave));
            return false;
        }
    return true;
}

void TLoaderByDervo::Button12Click() {
    std::string imageName, baseName;
    if (!ChooseIsoImage(imageName, baseName, {"cue"}, true)) return;
    WriteConvertedSheet(IsoFolder + baseName + "cue", imageName, false, true);
}

void TLoaderByDervo::Button13Click() {
    std::string imageName, baseName;
    if (!ChooseIsoImage(imageName, baseName, {kRawLayout.imageExtension, "cue"}, !CheckBox5->isChecked())) return;
    // An image there before keeps its name's letter case, and the converter replaces it only
    // once the new one is whole.
    const std::string rawPath = FindNoCase(IsoFolder + baseName + kRawLayout.imageExtension);
    const std::string rawName = rawPath.substr(FolderOfFile(rawPath).size());
    if (!RunImageTool("iso2raw", {imageName, rawName}, IsoFolder) || !PathExists(IsoFolder + rawName)) {
        environment.dialogs->ShowMessage(this, "Make CUE I/O Error:1");
        return;
    }
    bool withAudio = !CheckBox5->isChecked();
    CheckBox5->setChecked(false);
    WriteConvertedSheet(IsoFolder + baseName + "cue", rawName, true, withAudio);
}
