// vestrel-headless [--bios FILE] [--frames N] [--until RN=VALUE] [--engine recompiler|interpreter]
//                  [--regs] [--load FILE@ADDRESS] [--report] [--image FILE --toc FILE]
//                  [--wav FILE] [--screenshot FILE] [--keys SCRIPT] [--help]
//
// Builds the whole machine without a window or a sound card, loads the boot image as the
// BIOS and runs N frames (60 by default) on the recompiler (the engine power-on selects)
// or the interpreter, through the emulator's own main loop on the software device, always
// windowed and unpaced. --until ends the run earlier, after the first frame that leaves the
// master's register RN (R0-R15) holding VALUE (hexadecimal): a program that waits for the CD
// reader thread, which keeps to the clock, needs more frames the faster the host runs them,
// and tells by a register when it is done. --screenshot writes the last presented frame as a PNG file at the
// back buffer's size when the run ends (only what that frame needs is drawn; without
// --screenshot nothing is drawn, the machine runs the same); --keys feeds the pads from a key script
// (tools/headless/key_script.h). --load copies a program into memory after power-on and starts the
// master there; --regs prints the master's registers, and the slave's when it runs, in the
// format of sh2-run; --report prints the result table of our boot image, one PASS, FAIL or
// SKIP line per item. --image and --toc put a raw disc image and its TOC file in the image
// drive, as "-i" with a BASE.INI naming them would (without them the drive holds an empty
// image); --wav writes the sound of the whole run (the mixer's output, silence
// while nothing plays) as a 22,050 Hz 16-bit stereo WAV file and names it in a line
// "wav=FILE seconds=S". The last line is "frames=N seconds=S fps=F".
//
// --help prints this usage on the standard output and ends with 0.
//
// Exit status: 0, 1 when the report has a FAIL, 2 for a bad command line (an empty value
// among them) or key script, a boot image or program that cannot be used (an empty one, or a
// program that does not fit in work RAM low or high from its address to its last byte), a
// disc image that is not a regular file of at least one 2,352-byte sector, a TOC that is
// missing, empty or no TOC, a WAV or screenshot file that names something other than a
// regular file or a file the run reads (or both naming one file), a machine that does not
// power on, or a write that fails (the WAV file, the screenshot, the standard output). Every
// file named is checked before the machine is built. SIGTERM and SIGINT end the run after
// the frame that runs, with the temporary folder removed, and then end the program as the
// signal would.
#include "cd/toc_file.h"
#include "machine/program_file.h"
#include "machine/timing/timing.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/run_files.h"
#include "tools/headless/command_line.h"
#include "tools/headless/headless_display.h"
#include "tools/headless/headless_session.h"
#include "tools/vestrel-headless/boot_report.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: vestrel-headless [--bios FILE] [--frames N] [--until RN=VALUE]\n"
    "                        [--engine recompiler|interpreter] [--regs] [--load FILE@ADDRESS]\n"
    "                        [--report] [--image FILE --toc FILE] [--wav FILE] [--screenshot FILE]\n"
    "                        [--keys SCRIPT] [--help]\n";

struct Options {
    std::string biosPath = "BIOS.BIN";
    long frames = 60;
    HeadlessSession::Engine engine = HeadlessSession::Engine::Recompiler;
    bool printsRegisters = false;
    bool printsReport = false;
    bool printsUsage = false;
    std::string programPath;
    std::string imagePath, tocPath;
    uint32_t programAddress = 0;
    std::string wavPath;
    std::string screenshotPath;
    std::string keysPath;
    int untilRegister = -1;  // none
    uint32_t untilValue = 0;
};

// FILE@ADDRESS, the address in hexadecimal with or without 0x.
bool ParseLoad(const std::string& value, Options& options) {
    const size_t at = value.rfind('@');
    if (at == std::string::npos || at == 0) return false;
    uint64_t number = 0;
    if (!ParseNumber(std::string_view(value).substr(at + 1), 16, 0xFFFFFFFF, number)) return false;
    options.programPath = value.substr(0, at);
    options.programAddress = uint32_t(number);
    return true;
}

// RN=VALUE, N 0-15 in decimal, VALUE in hexadecimal with or without 0x.
bool ParseUntil(const std::string& value, Options& options) {
    const size_t equals = value.find('=');
    uint64_t number = 0, contents = 0;
    if (value.size() < 2 || value[0] != 'R' || equals == std::string::npos ||
        !ParseNumber(std::string_view(value).substr(1, equals - 1), 10, 15, number) ||
        !ParseNumber(std::string_view(value).substr(equals + 1), 16, 0xFFFFFFFF, contents))
        return false;
    options.untilRegister = int(number);
    options.untilValue = uint32_t(contents);
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--regs") {
            options.printsRegisters = true;
            continue;
        }
        if (option == "--report") {
            options.printsReport = true;
            continue;
        }
        if (option == "--help") {
            options.printsUsage = true;
            return true;
        }
        if (option != "--bios" && option != "--frames" && option != "--engine" && option != "--load" &&
            option != "--image" && option != "--toc" && option != "--wav" && option != "--screenshot" &&
            option != "--keys" && option != "--until") {
            error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (value.empty()) {
            error = option + " was given an empty value";
            return false;
        }
        uint64_t number = 0;
        if (option == "--bios") {
            options.biosPath = value;
        } else if (option == "--image") {
            options.imagePath = value;
        } else if (option == "--toc") {
            options.tocPath = value;
        } else if (option == "--wav") {
            options.wavPath = value;
        } else if (option == "--screenshot") {
            options.screenshotPath = value;
        } else if (option == "--keys") {
            options.keysPath = value;
        } else if (option == "--until") {
            if (!ParseUntil(value, options)) {
                error = "--until needs RN=VALUE with N 0-15 and a hexadecimal value, not " + value;
                return false;
            }
        } else if (option == "--frames") {
            if (!ParseNumber(value, 10, 100000000, number)) {
                error = "--frames needs a whole number, not " + value;
                return false;
            }
            options.frames = long(number);
        } else if (option == "--engine") {
            if (value == "recompiler") options.engine = HeadlessSession::Engine::Recompiler;
            else if (value == "interpreter") options.engine = HeadlessSession::Engine::Interpreter;
            else {
                error = "--engine is recompiler or interpreter, not " + value;
                return false;
            }
        } else if (!ParseLoad(value, options)) {
            error = "--load needs FILE@ADDRESS with a hexadecimal address, not " + value;
            return false;
        }
    }
    if (options.imagePath.empty() != options.tocPath.empty()) {
        error = "--image and --toc go together";
        return false;
    }
    return true;
}

// Key scripts are small text files.
constexpr size_t kLongestKeyScript = 1 << 20;

int Fail(const std::string& message) {
    std::fprintf(stderr, "vestrel-headless: %s\n", message.c_str());
    return 2;
}

volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) { gStopSignal = signal; }

// The disc image, checked before the machine is built: a readable regular file (never a
// named pipe or a device) that holds at least one sector.
bool CheckImageFile(const std::string& path, std::string& error) {
    std::vector<uint8_t> start;
    if (!ReadFileStart(path, kRawSectorSize, start, error)) {
        error = "--image: " + error;
        return false;
    }
    if (start.size() < size_t(kRawSectorSize))
        error = "--image: " + path + " holds " + std::to_string(start.size()) + " bytes, less than one " +
                std::to_string(kRawSectorSize) + "-byte sector";
    return start.size() == size_t(kRawSectorSize);
}

// The TOC file, checked before the machine is built: a TOC read from a regular file.
bool CheckTocFile(const std::string& path, std::string& error) {
    std::optional<CdTocFile> toc;
    if (!ReadTocFile(path, toc, error)) {
        error = "--toc: " + error;
        return false;
    }
    if (toc) return true;
    // Nothing there, or an empty file: the drive would hold a disc without tracks.
    std::vector<uint8_t> start;
    if (ReadFileStart(path, 1, start, error)) error = path + " is empty";
    error = "--toc: " + error;
    return false;
}

int Run(const Options& options);

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "vestrel-headless: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.printsUsage) {
        std::fputs(kUsage, stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 2;
    }
    // A write that cannot be made (a reader that went away, a file size limit) fails with its
    // reason, which the run reports, instead of ending the program by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
    const int status = Run(options);
    if (gStopSignal) {
        std::signal(gStopSignal, SIG_DFL);
        std::raise(gStopSignal);
    }
    return status;
}

namespace {

int Run(const Options& options) {
    std::string error;
    // Every file is known by one name, the one it has before the run changes its current
    // folder (ResolvedName): a name through /proc/self/cwd, "." or a link on the way would
    // name another file then. The inputs are read before, or resolved by the session before
    // it moves; checks and messages take the names as given.
    const std::string wavPath = options.wavPath.empty() ? "" : ResolvedName(options.wavPath);
    const std::string screenshotPath = options.screenshotPath.empty() ? "" : ResolvedName(options.screenshotPath);
    // The program is read once, here, and loaded from these bytes after power-on.
    std::vector<uint8_t> program;
    if (!options.programPath.empty() &&
        !ReadProgramFile(options.programAddress, options.programPath, program, error))
        return Fail("the program was not loaded: " + error);
    if (!options.imagePath.empty() && !CheckImageFile(options.imagePath, error)) return Fail(error);
    if (!options.tocPath.empty() && !CheckTocFile(options.tocPath, error)) return Fail(error);
    // No output may take the place of a file the run reads or writes: an input, the other
    // output, or one the emulator keeps or plays in the caller's folders.
    RunFiles files;
    files.Uses("--bios", options.biosPath);
    for (const auto& [option, path] : {std::pair("--image", options.imagePath), std::pair("--toc", options.tocPath),
                                       std::pair("--load", options.programPath), std::pair("--keys", options.keysPath)})
        if (!path.empty()) files.Uses(option, path);
    HeadlessSession::AddCallersFiles(files);
    HeadlessSession::AddCallersDiscs(files);
    for (const auto& [option, path] : {std::pair("--wav", options.wavPath), std::pair("--screenshot", options.screenshotPath)})
        if (!path.empty()) files.Writes(option, path);
    error = files.Problem();
    if (!error.empty()) return Fail(error);
    KeyScript keys;
    if (!options.keysPath.empty()) {
        std::vector<uint8_t> text;
        if (!ReadWholeFile(options.keysPath, kLongestKeyScript, text, error)) return Fail(error);
        if (!ParseKeyScript(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), keys, error))
            return Fail(options.keysPath + ": " + error);
    }

    HeadlessSession session;
    if (!options.imagePath.empty()) session.SetDisc(options.imagePath, options.tocPath);
    if (!session.PowerOn(options.biosPath, options.engine, error)) return Fail(error);
    SaturnMachine& machine = session.Machine();
    if (!options.programPath.empty() && !machine.LoadProgram(options.programAddress, program, true))
        return Fail("the program was not loaded: the machine is not powered on");
    if (!wavPath.empty() && !session.StartWav(wavPath, error)) return Fail(error);

    BootReportContext context;
    context.smemBefore = session.ReadUserFile("SMEM.BIN").value_or("");

    HeadlessDisplay display(session);
    // Nobody looks at a frame the screenshot does not show; a run that --until may end early
    // draws every frame, since any could be its last.
    display.drawing = screenshotPath.empty()           ? HeadlessDisplay::Drawing::kNone
                      : options.untilRegister >= 0 ? HeadlessDisplay::Drawing::kEveryFrame
                                                   : HeadlessDisplay::Drawing::kLastFrame;
    const auto start = std::chrono::steady_clock::now();
    // A stop signal closes the window after the frame that runs, and so does the register
    // of --until once it holds its value.
    uint64_t framesRun = 0;
    display.afterFrame = [&](uint64_t frames) {
        framesRun = frames;
        const bool isDone =
            options.untilRegister >= 0 && machine.master->R[options.untilRegister] == options.untilValue;
        if (gStopSignal || isDone) display.Close();
    };
    if (!display.Run(uint64_t(options.frames), keys, error)) return Fail(error);
    // A stop ends the recording there: the WAV file holds the frames run.
    if (gStopSignal) {
        if (!wavPath.empty() && !session.FinishWav(error)) return Fail(error);
        return 2;
    }
    context.frames = int(framesRun);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!screenshotPath.empty() && !display.Window().WritePng(screenshotPath, &error)) return Fail(error);

    if (!wavPath.empty()) {
        if (!session.FinishWav(error)) return Fail(error);
        std::printf("wav=%s seconds=%.3f\n", wavPath.c_str(), double(framesRun) / kFramesPerSecond);
    }

    bool hasFailed = false;
    if (options.printsReport) {
        for (const std::string& line : BootReport(session, context, hasFailed)) std::printf("%s\n", line.c_str());
    }
    if (options.printsRegisters) {
        std::printf("%s\n", session.MasterRegisterLine().c_str());
        if (machine.IsSlaveEnabled()) std::printf("%s\n", session.SlaveRegisterLine().c_str());
    }
    std::printf("frames=%llu seconds=%.3f fps=%.1f\n", static_cast<unsigned long long>(framesRun), seconds,
                seconds > 0 ? double(framesRun) / seconds : 0.0);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail(std::string("cannot write the standard output: ") + std::strerror(errno));
    return hasFailed ? 1 : 0;
}

}  // namespace
