// machine-speed [--frames N] [--bios FILE]: the speed of the whole machine on each engine.
// Our boot image (build/boot/vestrel-boot.bin by default) first runs its checks; then both
// CPUs sit in its idle loops, and N frames (600 by default) of that are timed. Printed per
// engine: frames per second, the ratio to the console's 60 frames per second measured
// beside it, and the SH-2 instructions per second of both CPUs; then the ratio of the
// engines. Beside each engine's row, the same frames with the CPUs taking turns everywhere
// (not running apart while both sit in loops that touch none of each other's memory), and
// the ratio of the two. The image leaves its 68000 sound program running (a looping voice, timer A and a
// counting loop): the engine runs turn it off with SNDOFF after the checks, and a last run
// keeps it playing on the recompiler, the case of the sound goal (at least 10 times real
// time). A last run on the recompiler draws the image's picture (the VDP2 screens and the
// VDP1's polygons) through the emulator's own main loop on the software device, as
// vestrel-headless does: windowed at 640 x 480, unpaced, a frame presented on every VDP1
// frame change and otherwise on every third frame, the screens refreshed on every second
// presented one (the picture goal: at least 10 times real time). Exit status 2 when the
// image cannot be run.
#include "bench/default_boot_image.h"
#include "bench/machine_loops.h"
#include "platform/files.h"
#include "tools/headless/boot_image.h"
#include "tools/headless/command_line.h"
#include "tools/headless/headless_display.h"
#include "tools/headless/headless_session.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

namespace {

constexpr double kConsoleFramesPerSecond = 60.0;
constexpr int kMostWarmUpFrames = 120;

struct Measurement {
    bool isMeasured = false;
    double framesPerSecond = 0;
    double instructionsPerSecond = 0;
};

bool IsDone(SaturnMachine& machine) {
    return machine.bus->ReadWorkRamHigh(boot_image::kDoneAddress & 0xFFFFF, kSizeLong) == 1;
}

Measurement Report(const char* name, int frames, double seconds, uint64_t instructions) {
    Measurement measurement;
    measurement.isMeasured = true;
    measurement.framesPerSecond = frames / seconds;
    measurement.instructionsPerSecond = double(instructions) / seconds;
    std::printf("%-12s %6d frames in %7.3f s: %8.1f fps, %6.2f x real time (60 fps), %7.1f M SH-2 instructions/s\n",
                name, frames, seconds, measurement.framesPerSecond,
                measurement.framesPerSecond / kConsoleFramesPerSecond, measurement.instructionsPerSecond / 1e6);
    return measurement;
}

Measurement Measure(const std::string& bios, HeadlessSession::Engine engine, const char* name, int frames,
                    bool keepsSound, bool isApart = true) {
    HeadlessSession session;
    std::string error;
    SpeedSwitches switches;
    switches.isRunningApart = isApart;
    if (!session.PowerOn(bios, engine, error, switches)) {
        std::printf("%-12s not measured: %s\n", name, error.c_str());
        return {};
    }
    SaturnMachine& machine = session.Machine();
    // Until the image has run its checks and gone idle.
    for (int frame = 0; frame < kMostWarmUpFrames && !IsDone(machine); ++frame) session.RunFrame();
    if (!keepsSound) machine.SoundOff();
    const uint64_t instructionsBefore = machine.MasterInstructions() + machine.SlaveInstructions();
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) session.RunFrame();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Report(name, frames, seconds, machine.MasterInstructions() + machine.SlaveInstructions() - instructionsBefore);
}

// The recompiler through the main loop, which draws from power-on (the image plots its
// polygons during its checks); the frames after the checks are timed.
Measurement MeasurePicture(const std::string& bios, const char* name, int frames) {
    HeadlessSession session;
    std::string error;
    if (!session.PowerOn(bios, HeadlessSession::Engine::Recompiler, error)) {
        std::printf("%-12s not measured: %s\n", name, error.c_str());
        return {};
    }
    SaturnMachine& machine = session.Machine();
    HeadlessDisplay display(session);
    uint64_t firstTimed = 0, instructionsBefore = 0;
    std::chrono::steady_clock::time_point start, end;
    display.afterFrame = [&](uint64_t framesRun) {
        if (!firstTimed) {
            if (!IsDone(machine) && framesRun < uint64_t(kMostWarmUpFrames)) return;
            machine.SoundOff();
            firstTimed = framesRun;
            instructionsBefore = machine.MasterInstructions() + machine.SlaveInstructions();
            start = std::chrono::steady_clock::now();
        } else if (framesRun - firstTimed == uint64_t(frames)) {
            end = std::chrono::steady_clock::now();
            display.Close();
        }
    };
    if (!display.Run(uint64_t(kMostWarmUpFrames + frames + 1), KeyScript{}, error) || end == start) {
        std::printf("%-12s not measured: %s\n", name, error.empty() ? "the run ended early" : error.c_str());
        return {};
    }
    const double seconds = std::chrono::duration<double>(end - start).count();
    return Report(name, frames, seconds, machine.MasterInstructions() + machine.SlaveInstructions() - instructionsBefore);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    std::string bios = DefaultBootImage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--frames") {
            uint64_t count = 0;
            frames = ParseNumber(argv[i + 1], 10, 1000000, count) ? int(count) : 0;
        }
        else if (option == "--bios") bios = argv[i + 1];
    }
    if (frames <= 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: machine-speed [--frames N] [--bios FILE]\n");
        return 2;
    }
    if (KindOfFile(bios) != FileKind::Regular) {
        std::fprintf(stderr, "machine-speed: no boot image at %s\n", bios.c_str());
        return 2;
    }
    std::printf("boot image %s, idle loops of both CPUs\n", bios.c_str());
    const Measurement interpreter =
        Measure(bios, HeadlessSession::Engine::Interpreter, "interpreter", frames, false);
    const Measurement recompiler = Measure(bios, HeadlessSession::Engine::Recompiler, "recompiler", frames, false);
    if (interpreter.isMeasured && recompiler.isMeasured)
        std::printf("recompiler / interpreter: %.2f\n", recompiler.framesPerSecond / interpreter.framesPerSecond);
    for (const auto& [engine, name, apart] : {std::tuple{HeadlessSession::Engine::Interpreter, "int. turns", &interpreter},
                                              std::tuple{HeadlessSession::Engine::Recompiler, "rec. turns", &recompiler}}) {
        const Measurement turns = Measure(bios, engine, name, frames, false, false);
        if (turns.isMeasured && apart->isMeasured)
            std::printf("apart / in turns: %.2f\n", apart->framesPerSecond / turns.framesPerSecond);
    }
    const Measurement sound = Measure(bios, HeadlessSession::Engine::Recompiler, "with sound", frames, true);
    if (sound.isMeasured && recompiler.isMeasured) {
        const double realTime = sound.framesPerSecond / kConsoleFramesPerSecond;
        std::printf("with sound / recompiler: %.2f\n", sound.framesPerSecond / recompiler.framesPerSecond);
        std::printf("goal: the 68000 playing at least 10x real time: %.1fx, %s\n", realTime,
                    realTime >= 10 ? "met" : "NOT met");
    }
    const Measurement picture = MeasurePicture(bios, "with picture", frames);
    if (picture.isMeasured && recompiler.isMeasured) {
        const double realTime = picture.framesPerSecond / kConsoleFramesPerSecond;
        std::printf("with picture / recompiler: %.2f\n", picture.framesPerSecond / recompiler.framesPerSecond);
        std::printf("goal: the picture drawn at least 10x real time: %.1fx, %s\n", realTime,
                    realTime >= 10 ? "met" : "NOT met");
    }
    // The CPU-bound loops; status 1 when one of them did not run as on the bare engine.
    const bool areLoopsSound = machine_loops::MeasureLoops(bios, frames);
    if (!interpreter.isMeasured) return 2;
    return areLoopsSound ? 0 : 1;
}
