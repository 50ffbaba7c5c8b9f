#pragma once
// machine-speed's CPU-bound rows: each workload of sh2_loops.h (the loops and the compiled-C
// program) through the whole machine, as vestrel-headless --load FILE@ADDRESS runs it (the
// program file written into work RAM high and started by LoadProgramFile, frames run by the
// frame loop), beside the same workload on the bare engine in the same run. The file holds a prologue that sets R5 (the loops' multiplier)
// and branches to the loop, the loop at kCode and the loop's data at kData. Printed per loop
// and engine: the master's instructions per second of host time on both and their ratio (the
// goal: the whole machine at least 0.8 of the bare engine).
#include "bench/sh2_loops.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/windows_folder.h"
#include "tools/headless/headless_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace machine_loops {

using namespace sh2_loops;

// The prologue, 16 bytes before the loop.
constexpr uint32_t kStart = kCode - 0x10;
constexpr uint64_t kPrologueInstructions = 3;  // MOV.L, BRA and its slot
constexpr int kWarmUpFrames = 1;               // the recompiler translates the loop's blocks

// The program file of a loop: from kStart to the end of its data, big-endian.
inline std::vector<uint8_t> ProgramFile(const Workload& workload) {
    std::vector<uint8_t> bytes(kData + kDataBytes - kStart);
    auto put = [&bytes](uint32_t address, uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes[address - kStart + i] = uint8_t(value >> (8 * (size - 1 - i)));
    };
    const uint16_t prologue[] = {
        enc::MovLLoadPcRelative(1, 5),  // 00 R5 = the multiplier (literal at 08)
        enc::Bra(5),                    // 02 to the loop at 10
        enc::Nop(),                     // 04 (the slot)
        enc::Nop(),                     // 06 (keeps the literal long-aligned)
        uint16_t(kMultiplier >> 16), uint16_t(kMultiplier),  // 08 literal
        enc::Nop(), enc::Nop(),         // 0C
    };
    uint32_t address = kStart;
    for (uint16_t word : prologue) put(address, word, 2), address += 2;
    for (uint16_t word : workload.code) put(address, word, 2), address += 2;
    const std::vector<uint32_t> data = DataLongs();
    for (uint32_t i = 0; i < data.size(); ++i) put(kData + 4 * i, data[i], 4);
    return bytes;
}

struct WholeMachineRun {
    bool isRun = false;
    std::string error;
    double seconds = 0;
    uint64_t timedInstructions = 0;  // the master's, in the timed frames
    uint64_t allInstructions = 0;    // the master's since the program started
    uint64_t slaveInstructions = 0;  // in the timed frames
    uint32_t R[16] = {};
};

// The timed frames, apart so that a profile can pick them out.
[[gnu::noinline]] inline void RunTimedFrames(HeadlessSession& session, int frames) {
    for (int frame = 0; frame < frames; ++frame) session.RunFrame();
}

inline WholeMachineRun RunWholeMachine(const std::string& bios, const std::string& programPath,
                                       HeadlessSession::Engine engine, int frames) {
    WholeMachineRun run;
    HeadlessSession session;
    if (!session.PowerOn(bios, engine, run.error)) return run;
    SaturnMachine& machine = session.Machine();
    if (!machine.LoadProgramFile(kStart, programPath, true)) {
        run.error = "cannot load " + programPath;
        return run;
    }
    const uint64_t started = machine.MasterInstructions();
    for (int frame = 0; frame < kWarmUpFrames; ++frame) session.RunFrame();
    const uint64_t before = machine.MasterInstructions();
    const uint64_t slaveBefore = machine.SlaveInstructions();
    const auto start = std::chrono::steady_clock::now();
    RunTimedFrames(session, frames);
    run.seconds = SecondsSince(start);
    run.timedInstructions = machine.MasterInstructions() - before;
    run.allInstructions = machine.MasterInstructions() - started;
    run.slaveInstructions = machine.SlaveInstructions() - slaveBefore;
    for (int i = 0; i < 16; ++i) run.R[i] = machine.master->R[i];
    run.isRun = true;
    return run;
}

// One loop on one engine, three times, through the whole machine and then on the bare
// engine, the best run of each counting, so that other work on the host disturbs the ratio as
// little as possible. The bare interpreter also runs exactly the loop instructions the whole
// machine ran, and their registers are compared, so the row shows that nothing but the loop
// ran on the master. False when a run failed or the registers differ.
inline bool MeasureLoop(const std::string& bios, const std::string& programPath, const Workload& workload,
                        HeadlessSession::Engine engine, int frames) {
    constexpr int kRounds = 3;
    const bool isRecompiler = engine == HeadlessSession::Engine::Recompiler;
    const char* engineName = isRecompiler ? "recompiler" : "interpreter";
    double wholeRate = 0, bareRate = 0;
    for (int round = 0; round < kRounds; ++round) {
        const WholeMachineRun whole = RunWholeMachine(bios, programPath, engine, frames);
        if (!whole.isRun) {
            std::printf("%-28s %-12s not measured: %s\n", workload.name, engineName, whole.error.c_str());
            return false;
        }
        if (whole.slaveInstructions != 0) {
            std::printf("%-28s %-12s not measured: the slave ran beside the loop\n", workload.name, engineName);
            return false;
        }
        wholeRate = std::max(wholeRate, double(whole.timedInstructions) / whole.seconds);

        // The bare engine: as many instructions as the whole machine's timed frames ran.
        std::string error;
        Sh2Recompiler recompiler;
        if (isRecompiler && !recompiler.Reset(&error)) {
            std::printf("%-28s %-12s not measured: %s\n", workload.name, engineName, error.c_str());
            return false;
        }
        BareEngine bare(workload, isRecompiler ? &recompiler : nullptr);
        const auto start = std::chrono::steady_clock::now();
        uint64_t bareInstructions = whole.timedInstructions;
        if (isRecompiler) bareInstructions = RunRecompiler(recompiler, *bare.cpu, whole.timedInstructions);
        else RunInterpreter(*bare.cpu, whole.timedInstructions);
        bareRate = std::max(bareRate, double(bareInstructions) / SecondsSince(start));

        BareEngine check(workload);
        RunInterpreter(*check.cpu, whole.allInstructions - kPrologueInstructions);
        for (int i = 0; i < 15; ++i) {  // R15, the stack, the loops leave alone
            if (check.cpu->R[i] == whole.R[i]) continue;
            std::fprintf(stderr, "machine-speed: the whole machine's %s disagrees with the bare engine on R%d in the %s\n",
                         engineName, i, workload.name);
            return false;
        }
    }
    std::printf("%-28s %-12s whole machine %7.1f M instructions/s, bare engine %7.1f M instructions/s: "
                "%.2f (goal >= 0.80)\n",
                workload.name, engineName, wholeRate / 1e6, bareRate / 1e6, wholeRate / bareRate);
    return true;
}

// Each loop on each engine; false when one of them was not measured or disagreed.
inline bool MeasureLoops(const std::string& bios, int frames) {
    const std::string programPath =
        JoinPath(TemporaryFolder(), "machine-speed-" + std::to_string(::getpid()) + "-loop.bin");
    std::printf("CPU-bound loops, the master's instructions through the whole machine and on the bare engine\n");
    bool isSound = true;
    for (const Workload& workload : kWorkloads) {
        const std::vector<uint8_t> bytes = ProgramFile(workload);
        std::string error;
        if (!WriteFileReplacing(programPath, bytes.data(), bytes.size(), error)) {
            std::printf("%-28s not measured: %s\n", workload.name, error.c_str());
            isSound = false;
            break;
        }
        for (HeadlessSession::Engine engine : {HeadlessSession::Engine::Interpreter, HeadlessSession::Engine::Recompiler})
            isSound = MeasureLoop(bios, programPath, workload, engine, frames) && isSound;
    }
    std::error_code ignored;
    std::filesystem::remove(programPath, ignored);
    return isSound;
}

}  // namespace machine_loops
