#include "tools/headless/headless_session.h"

#include "machine/config/start_up.h"
#include "machine/timing/timing.h"
#include "platform/file_names.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

constexpr char kBaseIni[] = "[BASEINFO]\r\nAREA=1\r\nUSERDIR=profiles\\saturn\r\n";

// One line of registers in the format of sh2-run; `cpu` is an Sh2Registers or an
// Sh2Processor.
template <typename Registers>
std::string RegisterLine(const char* name, const Registers& cpu, uint64_t cycles) {
    char text[512];
    int length = std::snprintf(text, sizeof text, "%s", name);
    for (int i = 0; i < 16; ++i) length += std::snprintf(text + length, sizeof text - length, " R%d=%08X", i, cpu.R[i]);
    std::snprintf(text + length, sizeof text - length,
                  " SR=%08X GBR=%08X VBR=%08X MACH=%08X MACL=%08X PR=%08X PC=%08X CYCLES=%" PRIu64,
                  cpu.SR, cpu.GBR, cpu.VBR, cpu.MACH, cpu.MACL, cpu.PR, cpu.PC, cycles);
    return text;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

HeadlessSession::~HeadlessSession() {
    machine.reset();
    if (previousAudio) SetCurrentAudioSystem(previousAudio);
    gUserDirectory.clear();
    if (!previousFolder.empty()) {
        std::error_code ignored;
        std::filesystem::current_path(previousFolder, ignored);
    }
    if (!temporaryRoot.empty()) {
        ::unsetenv("VESTREL_WINDIR");
        std::error_code ignored;
        std::filesystem::remove_all(temporaryRoot, ignored);
    }
}

bool HeadlessSession::PrepareFolders(std::string& error) {
    if (std::getenv("VESTREL_WINDIR")) return true;
    std::string pattern = (std::filesystem::temp_directory_path() / "vestrel-headless-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = "cannot create a temporary folder";
        return false;
    }
    temporaryRoot = pattern;
    const std::string windows = temporaryRoot + "/windows";
    const std::string current = temporaryRoot + "/current";
    std::error_code failure;
    std::filesystem::create_directories(windows, failure);
    std::filesystem::create_directories(current, failure);
    std::ofstream(current + "/BASE.INI", std::ios::binary) << kBaseIni;
    if (failure) {
        error = "cannot prepare the temporary folder " + temporaryRoot;
        return false;
    }
    ::setenv("VESTREL_WINDIR", windows.c_str(), 1);
    previousFolder = std::filesystem::current_path(failure).string();
    std::filesystem::current_path(current, failure);
    if (failure) {
        error = "cannot enter " + current;
        return false;
    }
    return true;
}

bool HeadlessSession::PowerOn(const std::string& biosPath, Engine engine, std::string& error) {
    this->engine = engine;
    std::error_code failure;
    const auto size = std::filesystem::file_size(biosPath, failure);
    if (failure) {
        error = "cannot read the boot image " + biosPath + ": " + failure.message();
        return false;
    }
    if (size > SystemBus::kBiosSize) {
        error = biosPath + " is larger than a boot image may be (" + std::to_string(SystemBus::kBiosSize) + " bytes)";
        return false;
    }
    const std::string bios = AbsolutePath(biosPath);
    if (!PrepareFolders(error)) return false;

    areaCode = ReadAreaCode();
    ReadUserDirectory();
    if (!previousAudio) previousAudio = SetCurrentAudioSystem(&audio);
    machine = std::make_unique<SaturnMachine>(bios);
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
    audio.Render(uint32_t(framesRun * kAudioOutputRate / kFramesPerSecond - before));
    return hasRun;
}

bool HeadlessSession::StartWav(const std::string& path, std::string& error) { return audio.OpenWav(path, error); }

bool HeadlessSession::FinishWav(std::string& error) { return audio.CloseWav(error); }

std::optional<std::string> HeadlessSession::ReadUserFile(const char* name) const {
    const std::string path = UserFolderFile(name);
    std::ifstream in(path, std::ios::binary);
    if (path.empty() || !in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string HeadlessSession::MasterRegisterLine() const {
    if (engine == Engine::Recompiler) return RegisterLine("master", *machine->masterRegisters, machine->masterInstructions);
    return RegisterLine("master", *machine->master, machine->masterInstructions);
}

std::string HeadlessSession::SlaveRegisterLine() const {
    if (engine == Engine::Recompiler) return RegisterLine("slave", *machine->slaveRegisters, machine->slaveInstructions);
    return RegisterLine("slave", *machine->slave, machine->slaveInstructions);
}
