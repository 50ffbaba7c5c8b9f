// hostile-programs [--frames N] [--limit SECONDS] [--bios FILE]: what programs that ask the
// machine for unbounded work cost the host, beside an ordinary program's cost in the same run.
// Each program of the table (SH-2 code assembled at build time into bench/hostile/, loaded at
// 0x06004000 as vestrel-headless --load loads it) runs N frames (30 by default) on each engine
// through the emulator's main loop, every presented frame drawn, in a child process of its
// own under a 3 GiB address-space limit, so that the cases neither mix their memory nor take
// the host's. A frame is the main loop's round: the emulated frame and the drawing of the
// one before. Printed per case and engine: the slowest frame and the child's peak resident
// memory, each beside the ordinary program's (a drawn picture of three polygons) as a ratio,
// then the costliest case's ratio. A child that runs out of memory is reported as such; one
// still running after the limit (20 s by default) is stopped and reported with what it ran.
// Exit status 2 when the boot image or a program is missing.
#include "bench/default_boot_image.h"
#include "machine/saturn_machine.h"
#include "platform/files.h"
#include "tools/headless/command_line.h"
#include "tools/headless/headless_display.h"
#include "tools/headless/headless_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kProgramAddress = 0x06004000;
constexpr rlim_t kAddressSpaceLimit = rlim_t(3) << 30;
// The first frame runs the programs' set-up and the recompiler's first translations.
constexpr int kUntimedFrames = 1;

struct HostileProgram {
    const char* name;  // also the program file's name, with .bin
    const char* what;
};

// The ordinary program first: the others are measured against it.
constexpr HostileProgram kPrograms[] = {
    {"ordinary", "three polygons plotted at each frame change, the CPU idle"},
    {"vdp1_self_jump", "VDP1: a polygon jumping to itself, PTMR=1 in a CPU loop"},
    {"vdp1_return_loop", "VDP1: a call into a return that returns to itself, in a loop"},
    {"vdp1_no_end", "VDP1: VRAM full of polygons, no end bit, in a loop"},
    {"vdp1_long_table", "VDP1: a valid table of 2,000 commands, in a loop"},
    {"vdp1_dma_ptmr", "VDP1: SCU DMA of 0x0001 words into PTMR, restarted"},
    {"vdp1_distorted", "VDP1: 2,000 RGB distorted sprites 504x255, own textures"},
    {"cd_copy_loop", "CD: CopySectorData of 0xFFFF sectors from nothing, in a loop"},
    {"cd_copy_then_get", "CD: one such copy, CalculateActualSize/GetSectorData loop"},
    {"cd_put_dma", "CD: PutSectorData fed by SCU DMA, in a loop"},
    {"sh2_dma_restart", "SH-2 DMAC: 0xFFFFFF longs, restarted in a loop"},
    {"sound_dma_restart", "sound DMA: 2,047 words, restarted in a loop"},
    {"sound_key_on_flood", "sound: 32 key-ons of 65,535 samples, in a loop"},
    {"sound_exception_chain", "68000: an endless chain of illegal-instruction exceptions"},
    {"scu_indirect_restart", "SCU DMA: endless indirect table, restarted in a loop"},
    {"smpc_clock_flood", "SMPC: CKCHG352 in a loop"},
    {"dma_chains", "DMA: 512 KB copies awaited, SCU and both SH-2 DMACs"},
    {"dsp_self_jump", "SCU DSP: a program jumping to itself, PPAF in a loop"},
    {"vdp1_costly_plot", "VDP1: a plot a frame, 1,999 textured Gouraud half-transp."},
    {"key_on_dma", "sound: KYONEX by DMA, SCU and both SH-2 DMACs, awaited"},
    {"all_at_once", "costly plot, DSP, DMA chains and key-on DMAs together"},
};

// The program's file, assembled at build time.
std::string ProgramPath(const HostileProgram& program) {
    return std::string(HOSTILE_PROGRAMS) + "/" + program.name + ".bin";
}

// What a child tells its parent through the pipe: one record per frame run.
struct FrameRecord {
    double seconds;    // the frame's time, or a negative kind of end
};
constexpr double kOutOfMemory = -1;
constexpr double kNotStarted = -2;

enum class Ending { Finished, OutOfMemory, Stopped, NotStarted, Died };

struct CaseResult {
    Ending ending = Ending::Died;
    int framesRun = 0;
    double slowestFrame = 0;  // seconds
    double peakResident = 0;  // MB
    int signal = 0;
    std::string error;
};

int gReportPipe = -1;

void Tell(double value) {
    const FrameRecord record{value};
    [[maybe_unused]] const ssize_t written = ::write(gReportPipe, &record, sizeof record);
}

void OnOutOfMemory() {
    Tell(kOutOfMemory);
    ::_exit(3);
}

// The child's whole life: power on, load the program, run the frames, telling each.
[[noreturn]] void RunChild(const std::string& bios, const std::string& program, HeadlessSession::Engine engine,
                           int frames) {
    // A bench stopped early takes its case with it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves far more address space than it uses; it runs without the limit.
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    std::set_new_handler(OnOutOfMemory);
    HeadlessSession session;
    std::string error;
    if (!session.PowerOn(bios, engine, error) ||
        !session.Machine().LoadProgramFile(kProgramAddress, program, true, &error)) {
        std::fprintf(stderr, "hostile-programs: %s\n", error.c_str());
        Tell(kNotStarted);
        ::_exit(2);
    }
    // Each round from one frame's end to the next: the drawing of the one, the run of the next.
    HeadlessDisplay display(session);
    auto last = std::chrono::steady_clock::now();
    display.afterFrame = [&](uint64_t framesRun) {
        const auto now = std::chrono::steady_clock::now();
        if (framesRun > uint64_t(kUntimedFrames)) Tell(std::chrono::duration<double>(now - last).count());
        last = now;
    };
    if (!display.Run(uint64_t(kUntimedFrames + frames), KeyScript{}, error)) {
        std::fprintf(stderr, "hostile-programs: %s\n", error.c_str());
        ::_exit(2);
    }
    ::_exit(0);
}

// The child's resident memory in bytes, from /proc (0 when it cannot be read).
uint64_t ResidentBytes(pid_t child) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileStart("/proc/" + std::to_string(child) + "/status", 4096, bytes, error)) return 0;
    const std::string status(bytes.begin(), bytes.end());
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10) * 1024;
}

// Reads the child's records until it ends or the limit passes, then reaps it. Its resident
// memory is looked at every tenth of a second as well: the sanitizer build runs the child
// without the address-space limit, and a case that takes memory fast must still stop there.
CaseResult Watch(pid_t child, int pipe, double limitSeconds) {
    CaseResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    bool isStopped = false;
    for (;;) {
        const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
        pollfd watched{pipe, POLLIN, 0};
        if (left <= 0 || ::poll(&watched, 1, int(std::min(left, 0.1) * 1000) + 1) < 0) {
            ::kill(child, SIGKILL);
            isStopped = true;
            break;
        }
        if (ResidentBytes(child) > kAddressSpaceLimit) {
            ::kill(child, SIGKILL);
            result.ending = Ending::OutOfMemory;
            break;
        }
        if (!(watched.revents & (POLLIN | POLLHUP))) continue;
        FrameRecord record;
        if (::read(pipe, &record, sizeof record) != ssize_t(sizeof record)) break;  // the child ended
        if (record.seconds == kOutOfMemory) result.ending = Ending::OutOfMemory;
        else if (record.seconds == kNotStarted) result.ending = Ending::NotStarted;
        else {
            ++result.framesRun;
            result.slowestFrame = std::max(result.slowestFrame, record.seconds);
        }
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    result.peakResident = double(usage.ru_maxrss) / 1024.0;
    if (result.ending == Ending::OutOfMemory || result.ending == Ending::NotStarted) return result;
    if (isStopped) result.ending = Ending::Stopped;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) result.ending = Ending::Finished;
    else if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

CaseResult RunCase(const std::string& bios, const std::string& program, HeadlessSession::Engine engine, int frames,
                   double limitSeconds) {
    int ends[2];
    if (::pipe(ends) != 0) return {};
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        gReportPipe = ends[1];
        RunChild(bios, program, engine, frames);
    }
    ::close(ends[1]);
    CaseResult result;
    if (child > 0) result = Watch(child, ends[0], limitSeconds);
    ::close(ends[0]);
    return result;
}

std::string Outcome(const CaseResult& result, int frames, double limitSeconds) {
    char text[96];
    switch (result.ending) {
        case Ending::Finished: return "";
        case Ending::OutOfMemory: return "exhausted memory (3 GiB) after " + std::to_string(result.framesRun) + " frames";
        case Ending::NotStarted: return "did not start";
        case Ending::Stopped:
            std::snprintf(text, sizeof text, "stopped after %.0f s, %d of %d frames", limitSeconds, result.framesRun,
                          frames);
            return text;
        case Ending::Died: break;
    }
    std::snprintf(text, sizeof text, "died (signal %d) after %d frames", result.signal, result.framesRun);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 30;
    double limitSeconds = 20;
    std::string bios = DefaultBootImage();
    bool isUsable = argc % 2 == 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        uint64_t number = 0;
        if (option == "--frames" && ParseNumber(argv[i + 1], 10, 100000, number) && number > 0) frames = int(number);
        else if (option == "--limit" && ParseNumber(argv[i + 1], 10, 3600, number) && number > 0)
            limitSeconds = double(number);
        else if (option == "--bios") bios = argv[i + 1];
        else isUsable = false;
    }
    if (!isUsable) {
        std::fprintf(stderr, "usage: hostile-programs [--frames N] [--limit SECONDS] [--bios FILE]\n");
        return 2;
    }
    if (KindOfFile(bios) != FileKind::Regular) {
        std::fprintf(stderr, "hostile-programs: no boot image at %s\n", bios.c_str());
        return 2;
    }
    for (const HostileProgram& program : kPrograms) {
        const std::string path = ProgramPath(program);
        if (KindOfFile(path) == FileKind::Regular) continue;
        std::fprintf(stderr, "hostile-programs: no program at %s\n", path.c_str());
        return 2;
    }
    std::printf("%d frames a case (after %d untimed), each case a child process under a 3 GiB limit, stopped after "
                "%.0f s\n", frames, kUntimedFrames, limitSeconds);
    for (HeadlessSession::Engine engine : {HeadlessSession::Engine::Interpreter, HeadlessSession::Engine::Recompiler}) {
        std::printf("\n%s\n%-22s %-58s %11s %8s %11s %8s\n",
                    engine == HeadlessSession::Engine::Interpreter ? "interpreter" : "recompiler", "case", "what",
                    "slowest ms", "x ord.", "peak MB", "x ord.");
        CaseResult ordinary;
        double costliestRatio = 0;
        const char* costliest = nullptr;
        for (const HostileProgram& program : kPrograms) {
            const CaseResult result = RunCase(bios, ProgramPath(program), engine, frames, limitSeconds);
            if (&program == &kPrograms[0]) ordinary = result;
            const bool hasBaseline = ordinary.slowestFrame > 0 && ordinary.peakResident > 0;
            // A case that timed no frame has no slowest frame to show.
            char slowest[32] = "-", slowestRatio[32] = "-";
            if (result.framesRun > 0) {
                std::snprintf(slowest, sizeof slowest, "%.2f", result.slowestFrame * 1e3);
                if (hasBaseline) {
                    const double ratio = result.slowestFrame / ordinary.slowestFrame;
                    std::snprintf(slowestRatio, sizeof slowestRatio, "%.2f", ratio);
                    if (ratio > costliestRatio) costliestRatio = ratio, costliest = program.name;
                }
            }
            std::printf("%-22s %-58s %11s %8s %11.1f %8.2f %s\n", program.name, program.what, slowest, slowestRatio,
                        result.peakResident, hasBaseline ? result.peakResident / ordinary.peakResident : 0.0,
                        Outcome(result, frames, limitSeconds).c_str());
        }
        if (costliest)
            std::printf("costliest frame: %s, %.2f x the drawn ordinary frame (%.2f ms)\n", costliest, costliestRatio,
                        ordinary.slowestFrame * 1e3);
    }
    return 0;
}
