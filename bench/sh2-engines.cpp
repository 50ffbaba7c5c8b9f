// sh2-engines [MILLIONS]: runs the same SH-2 workloads on the interpreter and on the
// recompiler in one process, and a native C++ version of each (the same algorithm and branch
// structure, compiled into this binary) as the baseline. Printed per workload: each engine's
// emulated instructions per second, the native rate in the same SH-2 instructions (those one
// pass of the workload runs, per second of the native pass), each engine's fraction of native
// and the recompiler's ratio to the interpreter. Goals: the recompiler at least 0.6 of native
// on every workload, the interpreter at least 0.25. Each workload runs for MILLIONS million
// instructions (default 30), three times each with the best run counting: a checksum loop
// over 16 KB of work RAM high (load, add, count, branch), a mixed loop that reads, multiplies,
// combines and stores back each long of a 1 KB table, and a bitwise CRC-32 of 4 KB (short
// blocks that end in conditional branches: SHLR, BF, XOR, DT, BF per bit). A second argument
// (1-3) runs that workload alone, as a profiler run of one workload wants.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bus/system_bus.h"
#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "tools/headless/command_line.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

constexpr uint32_t kCode = 0x06004000;
constexpr uint32_t kData = 0x06010000;
constexpr int kRounds = 3;
// Instructions per frame at the power-on speed (447,901 per frame times 0.4).
constexpr uint32_t kFrameBudget = 179160;
constexpr uint32_t kLine = 683;  // instructions per line at the power-on speed

constexpr uint32_t kDataBytes = 0x4000;
constexpr uint32_t kMultiplier = 0x9E3779B9;  // R5 of every workload

// The native version of a workload: `passes` passes over a copy of its data (big-endian, as
// work RAM high holds it), from and to the value it accumulates.
using NativePass = uint32_t (*)(uint8_t* data, uint32_t passes, uint32_t value);

struct Workload {
    const char* name;
    std::vector<uint16_t> code;  // at kCode; the data base is the literal in its last two words
    NativePass native;
};

// Instructions the test encoder does not name.
constexpr uint16_t Shll8(int n) { return enc::OneRegister(0x4018, n); }
constexpr uint16_t Shll2(int n) { return enc::OneRegister(0x4008, n); }
constexpr uint16_t MulL(int m, int n) { return enc::TwoRegisters(0x0007, m, n); }
constexpr uint16_t StsMacl(int n) { return enc::OneRegister(0x001A, n); }
constexpr uint16_t ExtuW(int m, int n) { return enc::TwoRegisters(0x600D, m, n); }
constexpr uint16_t Xor(int m, int n) { return enc::TwoRegisters(0x200A, m, n); }
constexpr uint16_t ExtuB(int m, int n) { return enc::TwoRegisters(0x600C, m, n); }
constexpr uint16_t MovBLoadPostIncrement(int m, int n) { return enc::TwoRegisters(0x6004, m, n); }
constexpr uint16_t Shlr(int n) { return enc::OneRegister(0x4001, n); }

// One load or store and a byte swap each, as the SH-2 does one long access.
uint32_t LoadBig(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return __builtin_bswap32(value);
}
void StoreBig(uint8_t* p, uint32_t value) {
    value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

// The native passes keep the loops and branches of the SH-2 code: the vectorizer, the
// unrolling of loops and the turning of branches into conditional moves, which would make
// them other algorithms, are off for them.
#define NATIVE_PASS                                                                          \
    [[gnu::noinline,                                                                         \
      gnu::optimize("no-tree-vectorize", "no-unroll-loops", "no-peel-loops", "no-if-conversion", \
                    "no-if-conversion2")]]

// Each pass reads the table again, as the SH-2 code does: without the barrier the compiler
// would load each long once and add it `passes` times.
inline void ReadAgainNextPass() { asm volatile("" ::: "memory"); }

NATIVE_PASS uint32_t ChecksumPasses(uint8_t* data, uint32_t passes, uint32_t sum) {
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < 4096; ++i) sum += LoadBig(data + 4 * i);
        ReadAgainNextPass();
    }
    return sum;
}

NATIVE_PASS uint32_t ArithmeticPasses(uint8_t* data, uint32_t passes, uint32_t total) {
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t value = LoadBig(data + 4 * i);
            total += value * kMultiplier;
            value ^= total & 0xFFFF;
            StoreBig(data + 4 * i, value);
        }
    }
    return total;
}

NATIVE_PASS uint32_t CrcPasses(uint8_t* data, uint32_t passes, uint32_t crc) {
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < 4096; ++i) {
            crc ^= data[i];
#pragma GCC unroll 1
            for (int bit = 0; bit < 8; ++bit) {
                const bool isOne = crc & 1;
                crc >>= 1;
                if (isOne) crc ^= kMultiplier;
            }
        }
    }
    return crc;
}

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
     },
     ChecksumPasses},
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
     },
     ArithmeticPasses},
    {"bitwise CRC-32 loop",
     {
         enc::MovLLoadPcRelative(7, 1),    // 00 start: R1 = the data base (literal at 20)
         enc::MovImmediate(0x10, 4),       // 02        R4 = 0x10
         Shll8(4),                         // 04        R4 = 4096 bytes
         MovBLoadPostIncrement(1, 2),      // 06 byte:  R2 = @R1+
         ExtuB(2, 2),                      // 08        R2 = its low byte
         Xor(2, 0),                        // 0A        CRC ^= R2
         enc::MovImmediate(8, 3),          // 0C        R3 = 8 bits
         Shlr(0),                          // 0E bit:   T = bit 0, CRC >>= 1
         enc::Bf(0x00),                    // 10        to skip when it was 0
         Xor(5, 0),                        // 12        CRC ^= the polynomial
         enc::Dt(3),                       // 14 skip:
         enc::Bf(0xFA),                    // 16        back to bit until R3 is 0
         enc::Dt(4),                       // 18
         enc::Bf(0xF4),                    // 1A        back to byte until R4 is 0
         enc::Bra(0xFF0),                  // 1C        back to start
         enc::Nop(),                       // 1E        (the slot)
         uint16_t(kData >> 16), uint16_t(kData),  // 20 literal
     },
     CrcPasses},
};

// A bus and the master CPU with the workload loaded and its data filled, as the interpreter
// and the recompiled engine start it.
struct Machine {
    // With `recompiler`, which runs the CPU (attached before the code is stored, so that the
    // stores clear its lookups).
    explicit Machine(const Workload& workload, Sh2Recompiler* recompiler = nullptr) {
        ConnectInputCaptureLines(*bus, cpu.get(), nullptr);
        if (recompiler) recompiler->Attach(*cpu);
        uint32_t address = kCode;
        for (uint16_t word : workload.code) {
            bus->Write(address, word, kSizeWord);
            address += 2;
        }
        uint32_t value = 0x2545F491;
        for (uint32_t offset = 0; offset < kDataBytes; offset += 4) {
            value = value * 1103515245 + 12345;
            bus->Write(kData + offset, value, kSizeLong);
        }
        cpu->PC = kCode;
        cpu->R[5] = kMultiplier;
    }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> cpu = std::make_unique<Sh2Processor>(bus.get());
    Sh2Registers& registers = *cpu;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Where the native passes leave their result, so that they are not optimised away.
volatile uint32_t gNativeResult;

// The instructions of one pass of the workload, from start back to start, on the interpreter.
uint64_t InstructionsPerPass(const Workload& workload) {
    Machine machine(workload);
    uint64_t count = 0;
    do {
        machine.cpu->StepMaster();
        ++count;
    } while (machine.cpu->PC != kCode || machine.cpu->delayCount != 0);
    return count;
}

// The native rate in SH-2 instructions per second: whole passes, at least as many
// instructions as `instructions`, timed.
double NativeRate(const Workload& workload, uint64_t instructions, uint64_t perPass) {
    Machine machine(workload);
    std::vector<uint8_t> data(machine.bus->WorkRamHigh() + (kData & 0xFFFFF),
                              machine.bus->WorkRamHigh() + (kData & 0xFFFFF) + kDataBytes);
    const uint32_t passes = uint32_t((instructions + perPass - 1) / perPass);
    const auto start = std::chrono::steady_clock::now();
    gNativeResult = workload.native(data.data(), passes, 0);
    return double(passes) * double(perPass) / SecondsSince(start) / 1e6;
}

// The interpreter's run, apart so that a profile can pick it out.
[[gnu::noinline]] void RunInterpreter(Sh2Processor& cpu, uint64_t instructions) {
    for (uint64_t i = 0; i < instructions; ++i) cpu.StepMaster();
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t millions = 30;
    uint64_t only = 0;
    if (argc > 1 && !ParseNumber(argv[1], 10, 4000, millions)) millions = 0;
    if (argc > 2 && (!ParseNumber(argv[2], 10, std::size(kWorkloads), only) || only == 0)) millions = 0;
    if (millions == 0 || millions > 4000 || argc > 3) {
        std::fputs("usage: sh2-engines [MILLIONS of instructions per run, 1-4000 [WORKLOAD, 1-3]]\n", stderr);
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
                "(M instr/s)", "(>=0.25)", "(>=0.60)", "");
    int status = 0;
    for (const Workload& workload : kWorkloads) {
        if (only != 0 && &workload != &kWorkloads[only - 1]) continue;
        // Each engine runs three times, alternating, and its best run counts, so that other
        // work on the machine disturbs the ratio as little as possible.
        double recompilerRate = 0;
        double interpreterRate = 0;
        double nativeRate = 0;
        const uint64_t perPass = InstructionsPerPass(workload);
        for (int round = 0; round < kRounds; ++round) {
            Machine recompiled(workload, &recompiler);
            uint64_t executed = 0;
            auto start = std::chrono::steady_clock::now();
            // As the frame loop runs the master: blocks until the frame's budget is used,
            // chaining on up to each line's end (every 683 instructions), the most frequent
            // event that stops a chain there.
            while (executed < instructions) {
                Sh2Registers& registers = recompiled.registers;
                registers.cycles = 0;
                while (registers.cycles < kFrameBudget) {
                    registers.deadline = std::min(kFrameBudget, (registers.cycles / kLine + 1) * kLine);
                    recompiler.RunBlock(*recompiled.cpu);
                }
                executed += registers.cycles;
            }
            recompilerRate = std::max(recompilerRate, double(executed) / SecondsSince(start) / 1e6);

            // The interpreter runs exactly as many instructions as the recompiler's whole
            // blocks did, so both end at the same point of the program.
            Machine interpreted(workload);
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
        }
        std::printf("%-28s %12.1f %12.1f %12.1f %9.2f %9.2f %6.1fx\n", workload.name,
                    interpreterRate, recompilerRate, nativeRate, interpreterRate / nativeRate,
                    recompilerRate / nativeRate, recompilerRate / interpreterRate);
    }
    return status;
}
