#include "tools/headless/headless_session.h"

#include "cd/cd_rom.h"
#include "machine/config/start_up.h"
#include "machine/timing/timing.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/windows_folder.h"
#include "sh2/register_line.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

constexpr char kBaseIni[] = "[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\n";
// The user folder's files that a run looks at are small: the saves and the settings.
constexpr size_t kLargestUserFile = 16u << 20;

}  // namespace

HeadlessSession::~HeadlessSession() {
    machine.reset();
    if (previousAudio) SetCurrentAudioSystem(previousAudio);
    if (!previousFolder.empty()) {
        std::error_code ignored;
        std::filesystem::current_path(previousFolder, ignored);
    }
    if (isWindowsFolderOurs) ::unsetenv("VESTREL_WINDIR");
    if (!temporaryRoot.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(temporaryRoot, ignored);
    }
    temporaryFolder.reset();
}

namespace {

constexpr char kTemporaryBase[] = "vestrel-headless-";

// Removes the temporary folders that runs of this user which have ended (killed before they
// could clean up) left in the temporary folder; a running one's lock keeps its folder.
void RemoveStaleRunFolders(const std::filesystem::path& temporary) {
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(temporary, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        RemoveLeftoverTemporary(temporary.string(), it->path().filename().string(), kTemporaryBase, FileKind::Folder);
}

}  // namespace

bool HeadlessSession::PrepareFolders(std::string& error) {
    // The run's own temporary folder holds the empty disc image and, without a Windows folder
    // given, the Windows and current folders; its name carries the process id.
    const std::string temporary = TemporaryFolder();
    RemoveStaleRunFolders(temporary);
    std::string reason;
    temporaryFolder = HeldTemporary::MakeFolder(JoinPath(temporary, kTemporaryBase), reason);
    if (!temporaryFolder) {
        error = "cannot create a temporary folder: " + reason;
        return false;
    }
    temporaryRoot = temporaryFolder->Path();
    if (std::getenv("VESTREL_WINDIR")) return true;
    const std::string windows = temporaryRoot + "/windows";
    const std::string current = temporaryRoot + "/current";
    std::error_code failure;
    std::filesystem::create_directories(windows, failure);
    std::filesystem::create_directories(current, failure);
    std::string writeError;
    if (failure || !WriteFileReplacing(current + "/BASE.INI", kBaseIni, sizeof kBaseIni - 1, writeError)) {
        error = "cannot prepare the temporary folder " + temporaryRoot;
        return false;
    }
    ::setenv("VESTREL_WINDIR", windows.c_str(), 1);
    isWindowsFolderOurs = true;
    previousFolder = std::filesystem::current_path(failure).string();
    std::filesystem::current_path(current, failure);
    if (failure) {
        error = "cannot enter " + current;
        return false;
    }
    return true;
}

void HeadlessSession::AddCallersFiles(RunFiles& files) {
    if (!std::getenv("VESTREL_WINDIR")) return;
    files.Uses("the current folder's", FindNoCase(BaseIniPath()), RunFiles::Lookup::kAnyCase);
    const std::string folder = ReadUserDirectory();
    if (folder.empty()) return;
    for (const char* name : kUserFolderFiles)
        files.Uses("the user folder's", UserFolderFile(folder, name), RunFiles::Lookup::kAnyCase);
}

void HeadlessSession::AddCallersDiscs(RunFiles& files) {
    if (!std::getenv("VESTREL_WINDIR")) return;
    for (const Settings::DiscPaths& disc : Settings::ReadDiscPaths()) {
        if (!disc.image.empty()) files.Uses("BASE.INI's disc image", ResolvedName(disc.image));
        if (!disc.toc.empty()) files.Uses("BASE.INI's TOC file", ResolvedName(disc.toc));
    }
}

void HeadlessSession::SetDisc(const std::string& imagePath, const std::string& tocPath) {
    discImage = ResolvedName(imagePath);
    discToc = tocPath.empty() ? "" : ResolvedName(tocPath);
}

bool HeadlessSession::PowerOn(const std::string& biosPath, Engine engine, std::string& error,
                              const SpeedSwitches& switches) {
    this->engine = engine;
    std::vector<uint8_t> image;
    if (!ReadWholeFile(biosPath, SystemBus::kBiosSize, image, error)) return false;
    if (image.empty()) {
        error = "the boot image " + biosPath + " is empty (0 bytes)";
        return false;
    }
    const std::string bios = ResolvedName(biosPath);
    if (!PrepareFolders(error)) return false;

    areaCode = ReadAreaCode();
    if (!previousAudio) previousAudio = SetCurrentAudioSystem(&audio);
    machine = std::make_unique<SaturnMachine>(bios, switches);
    Settings::DiscPaths& disc = machine->settings->discs[0];
    // Without --image the drive holds an empty image, unless a BASE.INI of the caller's
    // names one.
    if (!discImage.empty()) {
        disc = {discToc, discImage};
    } else if (isWindowsFolderOurs || disc.image.empty()) {
        const std::string empty = temporaryRoot + "/NODISC.BIN";
        if (!WriteFileReplacing(empty, "", 0, error)) return false;
        disc = {"", empty};
    }
    const int runMode = engine == Engine::Recompiler ? 1 : 0;
    if (machine->PowerOn(runMode, true) != 0) {
        error = "the machine did not power on";
        return false;
    }
    machine->SetAreaCode(areaCode);
    return true;
}

bool HeadlessSession::RunFrame() {
    const bool hasRun =
        (engine == Engine::Recompiler ? machine->RunFrame() : machine->RunFrameInterpreted()) == 0;
    // The output frames of emulated frame n end at n * 22,050 / 60, so no fraction is lost.
    const uint64_t before = framesRun * kAudioOutputRate / kFramesPerSecond;
    ++framesRun;
    // CD audio is loaded by the drive's own thread as playback moves on: the mix waits for
    // it, so that the run sounds the same however busy the machine is.
    if (machine->cdBlock) machine->cdBlock->Rom().WaitForAudioLoads();
    audio.Render(uint32_t(framesRun * kAudioOutputRate / kFramesPerSecond - before));
    return hasRun;
}

bool HeadlessSession::StartWav(const std::string& path, std::string& error) { return audio.OpenWav(path, error); }

bool HeadlessSession::FinishWav(std::string& error) { return audio.CloseWav(error); }

std::optional<std::string> HeadlessSession::ReadUserFile(const char* name) const {
    const std::string path = machine ? machine->settings->UserFile(name) : std::string();
    std::vector<uint8_t> bytes;
    std::string error;
    if (path.empty() || !ReadWholeFile(path, kLargestUserFile, bytes, error)) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

std::string HeadlessSession::MasterRegisterLine() const {
    return Sh2RegisterLine("master", *machine->master, machine->MasterInstructions());
}

std::string HeadlessSession::SlaveRegisterLine() const {
    return Sh2RegisterLine("slave", *machine->slave, machine->SlaveInstructions());
}
