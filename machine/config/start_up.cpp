#include "machine/config/start_up.h"

#include "machine/saturn_machine.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/windows_folder.h"

#include <filesystem>
#include <sys/stat.h>
#include <vector>


namespace {

constexpr char kMissingUserDirectory[] = "Erroror";
constexpr size_t kPathBufferSize = 260;
// Every path built from the user folder must fit in 259 characters; BKRAM1.BIN and
// BKRAM2.BIN are its longest file names.
constexpr size_t kLongestFileName = sizeof "BKRAM1.BIN" - 1;

// The user folder that BASE.INI names, or nothing when USERDIR is missing (or literally the
// missing-key text) or would give paths too long for the files kept there.
std::optional<std::string> UserFolderFromBaseIni() {
    std::string value = ReadIniText(BaseIniPath(), "BASEINFO", "USERDIR", kMissingUserDirectory,
                                    kPathBufferSize);
    // A value with a NUL byte would name a folder cut short at it, an empty one the Windows
    // folder itself: neither is a user folder.
    if (value == kMissingUserDirectory || value.empty() || value.find('\0') != std::string::npos)
        return std::nullopt;
    std::string folder = JoinPath(WindowsFolder(), HostPath(value));
    if (folder.size() + 1 + kLongestFileName > kPathBufferSize - 1) return std::nullopt;
    return folder;
}

// Creates the Windows folder and then each folder along USERDIR; failures (an existing
// folder among them) are ignored, as the USER.INI write that follows tells what worked.
void CreateUserFolders(const std::string& folder) {
    std::string windows = WindowsFolder();
    std::error_code ignored;
    std::filesystem::create_directories(windows, ignored);
    for (size_t slash = windows.size() + 1; (slash = folder.find('/', slash)) != std::string::npos; ++slash)
        ::mkdir(FindNoCase(folder.substr(0, slash)).c_str(), 0755);
    ::mkdir(FindNoCase(folder).c_str(), 0755);
}

}  // namespace

StartRequest ReadStartArguments(const std::vector<std::string_view>& arguments, std::string& problem) {
    bool isImage = false, isDrive = false, isHelp = false;
    for (std::string_view argument : arguments) {
        if (argument == "-i") isImage = true;
        else if (argument == "-DISK") isDrive = true;
        else if (argument == "--help") isHelp = true;
        else {
            problem = "unknown argument \"" + std::string(argument) + "\"";
            return StartRequest::kMistake;
        }
    }
    if (isHelp) return StartRequest::kHelp;
    if (isImage) return StartRequest::kImage;
    if (isDrive) return StartRequest::kDrive;
    problem = "no disc source given";
    return StartRequest::kMistake;
}

std::string BaseIniPath() {
    std::error_code error;
    std::string current = std::filesystem::current_path(error).string();
    return JoinPath(error ? "." : current, "BASE.INI");
}

int ReadAreaCode() { return ReadIniInt(BaseIniPath(), "BASEINFO", "AREA", 1); }

std::string ReadUserDirectory() { return UserFolderFromBaseIni().value_or(std::string()); }

bool PrepareUserDirectory(SaturnMachine& machine) {
    machine.settings->userDirectory.clear();
    std::optional<std::string> folder = UserFolderFromBaseIni();
    if (!folder) return false;
    // A run killed while it replaced one of the user's files (SMEM.BIN, USER.INI) left its
    // temporary beside it.
    RemoveStaleTemporaries(*folder);
    std::string userIni = FindNoCase(JoinPath(*folder, "USER.INI"));
    // Only a USER.INI that is missing gets the first-run one: one that is there but cannot
    // be read as settings (a folder, a link loop or one to nothing, a text in no encoding
    // these files are read in) is left as it is, and the start fails; the settings engine
    // has said why on stderr.
    std::string problem;
    if (!IsIniFileReadable(userIni, problem)) return false;
    if (ExamineFile(userIni).use != FileUse::Missing) {
        machine.settings->userDirectory = *folder;
        return true;
    }
    CreateUserFolders(*folder);
    userIni = FindNoCase(JoinPath(*folder, "USER.INI"));
    // Both sections in one write: a failed write (a full disk) leaves no USER.INI, and the
    // next start tries again.
    std::vector<IniValue> values;
    AddIniEntries(values, "SMPC", "InputDevice=0 P2Enable=FALSE instance1=NULL instance2=NULL");
    AddIniEntries(values, "DISP", "FullScreenH=800 FullScreenV=600 FullScreenStart=TRUE");
    if (!WriteIniValues(userIni, values)) return false;
    machine.settings->userDirectory = *folder;
    return true;
}

std::string UserFolderFile(const std::string& folder, std::string_view name) {
    if (folder.empty()) return {};
    return FindNoCase(JoinPath(folder, name));
}

void AddIniEntries(std::vector<IniValue>& values, const char* section, std::string_view entries) {
    while (!entries.empty()) {
        size_t end = entries.find(' ');
        std::string_view entry = entries.substr(0, end);
        size_t equals = entry.find('=');
        values.push_back({section, std::string(entry.substr(0, equals)), std::string(entry.substr(equals + 1))});
        entries.remove_prefix(end == std::string_view::npos ? entries.size() : end + 1);
    }
}
