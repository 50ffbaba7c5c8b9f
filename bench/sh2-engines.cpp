// sh2-engines [MILLIONS]: runs the same SH-2 workloads on the interpreter and on the
// recompiler in one process and prints the emulated instructions per second of each and their
// ratio (the recompiler's goal: at least 5 times the interpreter). Two workloads, each run for
// MILLIONS million instructions (default 30), three times each with the best run counting: a
// checksum loop over 16 KB of work RAM high (load, add, count, branch) and a mixed loop that
// reads, multiplies, combines and stores back each long of a 1 KB table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bus/system_bus.h"
#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

constexpr uint32_t kCode = 0x06004000;
constexpr uint32_t kData = 0x06010000;
constexpr int kRounds = 3;
// Instructions per frame at the power-on speed (447,901 per frame times 0.4).
constexpr uint32_t kFrameBudget = 179160;

struct Workload {
    const char* name;
    std::vector<uint16_t> code;  // at kCode; the data base is the literal in its last two words
};

// Instructions the test encoder does not name.
constexpr uint16_t Shll8(int n) { return enc::OneRegister(0x4018, n); }
constexpr uint16_t Shll2(int n) { return enc::OneRegister(0x4008, n); }
constexpr uint16_t MulL(int m, int n) { return enc::TwoRegisters(0x0007, m, n); }
constexpr uint16_t StsMacl(int n) { return enc::OneRegister(0x001A, n); }
constexpr uint16_t ExtuW(int m, int n) { return enc::TwoRegisters(0x600D, m, n); }
constexpr uint16_t Xor(int m, int n) { return enc::TwoRegisters(0x200A, m, n); }

const Workload kWorkloads[] = {
    {"checksum loop",
     {
         enc::MovImmediate(0x10, 4),       // 00 start: R4 = 0x10
         Shll8(4),                         // 02        R4 = 4096 longs
         enc::MovLLoadPcRelative(3, 1),    // 04        R1 = the data base (literal at 14)
         enc::MovLLoadPostIncrement(1, 2), // 06 inner: R2 = @R1+
         enc::Add(2, 3),                   // 08        R3 += R2
         enc::Dt(4),                       // 0A        R4 - 1, T when 0
         enc::Bf(0xFB),                    // 0C        back to inner until R4 is 0
         enc::Bra(0xFF7),                  // 0E        back to start
         enc::Nop(),                       // 10        (the slot)
         enc::Nop(),                       // 12        (keeps the literal long-aligned)
         uint16_t(kData >> 16), uint16_t(kData),  // 14 literal
     }},
    {"arithmetic and memory loop",
     {
         enc::MovImmediate(64, 4),         // 00 start: R4 = 64
         Shll2(4),                         // 02        R4 = 256 longs
         enc::MovLLoadPcRelative(6, 1),    // 04        R1 = the data base (literal at 20)
         enc::MovLLoad(1, 2),              // 06 loop:  R2 = @R1
         MulL(2, 5),                       // 08        MACL = R2 * R5
         StsMacl(6),                       // 0A        R6 = MACL
         enc::Add(6, 7),                   // 0C        R7 += R6
         ExtuW(7, 8),                      // 0E        R8 = low word of R7
         Xor(8, 2),                        // 10        R2 ^= R8
         enc::MovLStore(2, 1),             // 12        @R1 = R2
         enc::AddImmediate(4, 1),          // 14        R1 += 4
         enc::Dt(4),                       // 16
         enc::Bf(0xF5),                    // 18        back to loop until R4 is 0
         enc::Bra(0xFF1),                  // 1A        back to start
         enc::Nop(),                       // 1C
         enc::Nop(),                       // 1E        (keeps the literal long-aligned)
         uint16_t(kData >> 16), uint16_t(kData),  // 20 literal
     }},
};

// A bus and the master CPU with the workload loaded and its data filled, as the interpreter
// and the recompiled engine start it.
struct Machine {
    explicit Machine(const Workload& workload) {
        ConnectInputCaptureLines(*bus, cpu.get(), nullptr);
        uint32_t address = kCode;
        for (uint16_t word : workload.code) {
            bus->Write(address, word, kSizeWord);
            address += 2;
        }
        uint32_t value = 0x2545F491;
        for (uint32_t offset = 0; offset < 0x4000; offset += 4) {
            value = value * 1103515245 + 12345;
            bus->Write(kData + offset, value, kSizeLong);
        }
        cpu->PC = kCode;
        cpu->R[5] = 0x9E3779B9;
        registers.PC = kCode;
        registers.R[5] = 0x9E3779B9;
        gCurrentSh2 = &context;
    }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> cpu = std::make_unique<Sh2Processor>(bus.get());
    Sh2Registers registers{};
    Sh2Context context{&registers, cpu.get()};
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t millions = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 30;
    if (millions == 0 || millions > 4000) {
        std::fputs("usage: sh2-engines [MILLIONS of instructions per run, 1-4000]\n", stderr);
        return 2;
    }
    const uint64_t instructions = millions * 1000000;
    std::string error;
    if (!ResetBlockCache(&error)) {
        std::fprintf(stderr, "sh2-engines: %s\n", error.c_str());
        return 1;
    }
    std::printf("%-28s %14s %14s %8s\n", "workload", "interpreter", "recompiler", "ratio");
    std::printf("%-28s %14s %14s %8s\n", "", "(M instr/s)", "(M instr/s)", "");
    int status = 0;
    for (const Workload& workload : kWorkloads) {
        // Each engine runs three times, alternating, and its best run counts, so that other
        // work on the machine disturbs the ratio as little as possible.
        double recompilerRate = 0;
        double interpreterRate = 0;
        for (int round = 0; round < kRounds; ++round) {
            Machine recompiled(workload);
            uint64_t executed = 0;
            auto start = std::chrono::steady_clock::now();
            // As the frame loop runs the master: blocks until the frame's budget is used.
            while (executed < instructions) {
                recompiled.registers.cycles = 0;
                while (recompiled.registers.cycles < kFrameBudget) RunBlock(&recompiled.registers);
                executed += recompiled.registers.cycles;
            }
            recompilerRate = std::max(recompilerRate, double(executed) / SecondsSince(start) / 1e6);

            // The interpreter runs exactly as many instructions as the recompiler's whole
            // blocks did, so both end at the same point of the program.
            Machine interpreted(workload);
            start = std::chrono::steady_clock::now();
            for (uint64_t i = 0; i < executed; ++i) interpreted.cpu->StepMaster();
            interpreterRate =
                std::max(interpreterRate, double(executed) / SecondsSince(start) / 1e6);

            for (int i = 0; i < 16; ++i) {
                if (interpreted.cpu->R[i] == recompiled.registers.R[i]) continue;
                std::fprintf(stderr, "sh2-engines: the engines disagree on R%d in the %s\n", i,
                             workload.name);
                status = 1;
            }
        }
        std::printf("%-28s %14.1f %14.1f %7.1fx\n", workload.name, interpreterRate, recompilerRate,
                    recompilerRate / interpreterRate);
    }
    ReleaseBlockCache();
    return status;
}
