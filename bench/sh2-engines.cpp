// sh2-engines [MILLIONS]: runs the same SH-2 workloads on the interpreter and on the recompiler
// in one process, and a native C++ version of each (the same algorithm and branch structure,
// compiled into this binary) as the baseline. Printed per workload: each engine's emulated
// instructions per second, the native rate in the same SH-2 instructions (those one pass of the
// workload runs, per second of the native pass), each engine's fraction of native and the
// recompiler's ratio to the interpreter. Goals: the recompiler at least half of native and
// twice the interpreter on every workload, the interpreter at least 0.25 of native. Each
// workload runs for MILLIONS million instructions (default 30), three times each with the best
// run counting: a checksum loop over 16 KB of work RAM high (load, add, count, branch), a mixed
// loop that reads, multiplies, combines and stores back each long of a 1 KB table, and a
// bitwise CRC-32 of 4 KB (short blocks that end in conditional branches: SHLR, BF, XOR, DT, BF
// per bit), and a C program compiled for the SH-2 by the cross compiler (bench/compiled_c: a
// list walk, a switch-driven state machine, a table-driven CRC and recursive calls, short
// blocks ending in branches on the data), whose native build is the same source; both engines
// must end its passes with the native build's result (status 1 otherwise), and a workload of
// shorter blocks than that program's (two to five instructions, each ending in a branch on the
// data, a call or a return, with a register saved on the stack per call), and the same
// workload laid out as compiled C lays it out (the called function before its caller, called
// through its address in a literal: MOV.L, then JSR), and once more with that address loaded
// before the loop into a register the function leaves alone. A second argument (1-7) runs that
// workload alone, as a profiler run of one workload wants.
#include "bench/sh2_loops.h"
#include "tools/headless/command_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace sh2_loops;

constexpr int kRounds = 3;

// Where the native passes leave their result, so that they are not optimised away.
volatile uint32_t gNativeResult;

// The instructions of one pass of the workload, from start back to start, on the interpreter;
// 0 when the pass does not come back within kMostPassInstructions.
constexpr uint64_t kMostPassInstructions = 100000000;
uint64_t InstructionsPerPass(const Workload& workload) {
    BareEngine machine(workload);
    uint64_t count = 0;
    do {
        machine.cpu->StepMaster();
        ++count;
    } while ((machine.cpu->PC != kCode || machine.cpu->delayCount != 0) && count < kMostPassInstructions);
    return count < kMostPassInstructions ? count : 0;
}

// The workload's data as work RAM high holds it before the first pass.
std::vector<uint8_t> InitialData(const Workload& workload) {
    BareEngine machine(workload);
    return std::vector<uint8_t>(machine.bus->WorkRamHigh() + (kData & 0xFFFFF),
                                machine.bus->WorkRamHigh() + (kData & 0xFFFFF) + kDataBytes);
}

// The native rate in SH-2 instructions per second: whole passes, at least as many
// instructions as `instructions`, timed.
double NativeRate(const Workload& workload, uint64_t instructions, uint64_t perPass) {
    std::vector<uint8_t> data = InitialData(workload);
    const uint32_t passes = uint32_t((instructions + perPass - 1) / perPass);
    const auto start = std::chrono::steady_clock::now();
    gNativeResult = workload.native(data.data(), passes, 0);
    return double(passes) * double(perPass) / SecondsSince(start) / 1e6;
}

// For a workload that counts its passes: runs the engine on to the end of its pass (the
// recompiler, when given, block by block) and compares the result of its passes with the
// native build's for as many passes. False, and why on stderr, when they differ.
bool EndsAsNative(const Workload& workload, BareEngine& engine, Sh2Recompiler* recompiler, const char* name) {
    Sh2Registers& registers = engine.registers;
    // Each step runs at least one instruction.
    for (uint64_t steps = 0; registers.PC != kCode || engine.cpu->delayCount != 0; ++steps) {
        if (steps == kMostPassInstructions) {
            std::fprintf(stderr, "sh2-engines: the %s does not come back to the start of the %s\n", name, workload.name);
            return false;
        }
        if (!recompiler) {
            engine.cpu->StepMaster();
            continue;
        }
        registers.chain.deadline = registers.cycles + 1;
        recompiler->RunBlock(*engine.cpu);
    }
    const uint32_t passes = registers.R[workload.passesRegister];
    std::vector<uint8_t> data = InitialData(workload);
    const uint32_t native = workload.native(data.data(), passes, 0);
    if (registers.R[workload.resultRegister] == native) return true;
    std::fprintf(stderr, "sh2-engines: the %s ends %u passes of the %s with %08X, the native build with %08X\n",
                 name, passes, workload.name, registers.R[workload.resultRegister], native);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t millions = 30;
    uint64_t only = 0;
    if (argc > 1 && !ParseNumber(argv[1], 10, 4000, millions)) millions = 0;
    if (argc > 2 && (!ParseNumber(argv[2], 10, std::size(kWorkloads), only) || only == 0)) millions = 0;
    if (millions == 0 || millions > 4000 || argc > 3) {
        std::fputs("usage: sh2-engines [MILLIONS of instructions per run, 1-4000 [WORKLOAD, 1-7]]\n", stderr);
        return 2;
    }
    const uint64_t instructions = millions * 1000000;
    std::string error;
    Sh2Recompiler recompiler;
    if (!recompiler.Reset(&error)) {
        std::fprintf(stderr, "sh2-engines: %s\n", error.c_str());
        return 1;
    }
    std::printf("%-28s %12s %12s %12s %9s %9s %7s\n", "workload", "interpreter", "recompiler",
                "native", "int/nat", "rec/nat", "rec/int");
    std::printf("%-28s %12s %12s %12s %9s %9s %7s\n", "", "(M instr/s)", "(M instr/s)",
                "(M instr/s)", "(>=0.25)", "(>=0.50)", "(>=2x)");
    int status = 0;
    for (const Workload& workload : kWorkloads) {
        if (only != 0 && &workload != &kWorkloads[only - 1]) continue;
        // Each engine runs three times, alternating, and its best run counts, so that other
        // work on the machine disturbs the ratio as little as possible.
        double recompilerRate = 0;
        double interpreterRate = 0;
        double nativeRate = 0;
        const uint64_t perPass = InstructionsPerPass(workload);
        if (perPass == 0) {
            std::fprintf(stderr, "sh2-engines: a pass of the %s does not come back to its start\n", workload.name);
            status = 1;
            continue;
        }
        for (int round = 0; round < kRounds; ++round) {
            BareEngine recompiled(workload, &recompiler);
            auto start = std::chrono::steady_clock::now();
            const uint64_t executed = RunRecompiler(recompiler, *recompiled.cpu, instructions);
            recompilerRate = std::max(recompilerRate, double(executed) / SecondsSince(start) / 1e6);

            // The interpreter runs exactly as many instructions as the recompiler's whole
            // blocks did, so both end at the same point of the program.
            BareEngine interpreted(workload);
            start = std::chrono::steady_clock::now();
            RunInterpreter(*interpreted.cpu, executed);
            interpreterRate =
                std::max(interpreterRate, double(executed) / SecondsSince(start) / 1e6);

            nativeRate = std::max(nativeRate, NativeRate(workload, executed, perPass));

            for (int i = 0; i < 16; ++i) {
                if (interpreted.cpu->R[i] == recompiled.registers.R[i]) continue;
                std::fprintf(stderr, "sh2-engines: the engines disagree on R%d in the %s\n", i,
                             workload.name);
                status = 1;
            }
            if (workload.passesRegister >= 0 &&
                !(EndsAsNative(workload, interpreted, nullptr, "interpreter") &&
                  EndsAsNative(workload, recompiled, &recompiler, "recompiler")))
                status = 1;
        }
        std::printf("%-28s %12.1f %12.1f %12.1f %9.2f %9.2f %6.1fx\n", workload.name,
                    interpreterRate, recompilerRate, nativeRate, interpreterRate / nativeRate,
                    recompilerRate / nativeRate, recompilerRate / interpreterRate);
    }
    return status;
}
