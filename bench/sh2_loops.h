#pragma once
// The SH-2 workloads that sh2-engines and machine-speed run: their code (at kCode; the loops'
// data base in their last two words), the data they work on (kDataBytes at kData, in work RAM
// high), a native version of each (C++ for the loops, the same C source for the compiled-C
// program), and the bare engines they run on (a bus and the master CPU, nothing else of the
// machine).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "bench/compiled_c/compiled_c.h"
#include "bus/system_bus.h"
#include "compiled_c_code.h"
#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "tests/sh2/sh2_encoder.h"

namespace sh2_loops {

constexpr uint32_t kCode = 0x06004000;
constexpr uint32_t kData = 0x06010000;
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
    std::vector<uint16_t> code;  // at kCode
    NativePass native;
    // Where a workload that counts its passes holds, at kCode, the passes so far and their
    // result (what `native` returns for as many passes from 0); -1 for the loops.
    int passesRegister = -1;
    int resultRegister = -1;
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
constexpr uint16_t Shlr8(int n) { return enc::OneRegister(0x4019, n); }
constexpr uint16_t Shlr16(int n) { return enc::OneRegister(0x4029, n); }

constexpr uint32_t kStackTop = 0x06030000;  // R15 of the workloads that call

// One load or store and a byte swap each, as the SH-2 does one long access.
inline uint32_t LoadBig(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return __builtin_bswap32(value);
}
inline void StoreBig(uint8_t* p, uint32_t value) {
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

NATIVE_PASS inline uint32_t ChecksumPasses(uint8_t* data, uint32_t passes, uint32_t sum) {
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < 4096; ++i) sum += LoadBig(data + 4 * i);
        ReadAgainNextPass();
    }
    return sum;
}

NATIVE_PASS inline uint32_t ArithmeticPasses(uint8_t* data, uint32_t passes, uint32_t total) {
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

NATIVE_PASS inline uint32_t CrcPasses(uint8_t* data, uint32_t passes, uint32_t crc) {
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

// One long of the short-block workload, a call of its own: the sum takes the long where its
// bit 24 is set and half of it where that is clear, and the count goes up where bit 25 is set
// (the high bits of the data's generator, whose low bits repeat within a few longs).
struct ShortBlockState {
    uint32_t sum;
    uint32_t count;
};
NATIVE_PASS inline void ShortBlockStep(ShortBlockState& state, uint32_t word) {
    const uint32_t top = word >> 24;
    if (top & 1)
        state.sum += word;
    else
        state.sum ^= word >> 1;
    if (top & 2) ++state.count;
}
NATIVE_PASS inline uint32_t ShortBlockPasses(uint8_t* data, uint32_t passes, uint32_t sum) {
    ShortBlockState state{sum, 0};
    for (uint32_t pass = 0; pass < passes; ++pass) {
        for (uint32_t i = 0; i < 4096; ++i) ShortBlockStep(state, LoadBig(data + 4 * i));
        ReadAgainNextPass();
    }
    return state.sum + state.count;
}

// The compiled-C program's passes: on a host-order copy of the table and a scratch area of its
// own, as the SH-2 start-up calls it.
inline uint32_t CompiledCPasses(uint8_t* data, uint32_t passes, uint32_t value) {
    std::vector<uint32_t> table(kDataBytes / 4);
    for (uint32_t i = 0; i < table.size(); ++i) table[i] = LoadBig(data + 4 * i);
    std::vector<uint8_t> scratch(COMPILED_C_SCRATCH_BYTES);
    for (uint32_t pass = 0; pass < passes; ++pass) value = CompiledCPass(table.data(), scratch.data(), value);
    return value;
}

// The step of the short-block workloads, a routine of 13 words: on the long in R2 with its top
// byte in R0, R3 += the long where bit 24 is set, else R3 ^= the long >> 1, and R6 += 1 where
// bit 25 is set, with R7 saved on the stack.
inline std::vector<uint16_t> ShortBlockStepCode() {
    return {
        enc::MovLStorePreDecrement(7, 15),   // +00 step:  save R7
        enc::TstImmediate(1),                // +02        T when bit 24 is clear
        enc::Bt(1),                          // +04        to even
        enc::Bra(3),                         // +06        to join
        enc::Add(2, 3),                      // +08        (the slot) R3 += the long
        enc::Mov(2, 7),                      // +0A even:  R7 = the long
        Shlr(7),                             // +0C        R7 >>= 1
        Xor(7, 3),                           // +0E        R3 ^= R7
        enc::TstImmediate(2),                // +10 join:  T when bit 25 is clear
        enc::Bt(0),                          // +12        to skip
        enc::AddImmediate(1, 6),             // +14        R6 += 1
        enc::Rts(),                          // +16 skip:
        enc::MovLLoadPostIncrement(15, 7),   // +18        (the slot) R7 restored
    };
}

// The words of `parts`, one after the other.
inline std::vector<uint16_t> Joined(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> words;
    for (const std::vector<uint16_t>& part : parts) words.insert(words.end(), part.begin(), part.end());
    return words;
}

// The short-block workload as compiled C lays it out, the step before the pass; the step's
// address loaded into R8 in the loop (at 2C, as below) or, `isHoisted`, once before it (at 28,
// the loop from 2A on, a word later than below).
inline std::vector<uint16_t> CompiledCallsCode(bool isHoisted) {
    std::vector<uint16_t> code = Joined({{
        enc::Bra(14),                        // 00 start: to pass
        enc::Nop(),                          // 02        (the slot)
    }, ShortBlockStepCode(),                 // 04 step
    {
        enc::Nop(),                          // 1E        (the function's alignment)
        enc::MovLLoadPcRelative(6, 1),       // 20 pass:  R1 = the data base (literal at 3C)
        enc::MovLLoadPcRelative(7, 15),      // 22        R15 = the stack (literal at 40)
        enc::MovImmediate(0x10, 4),          // 24        R4 = 0x10
        Shll8(4),                            // 26        R4 = 4096 longs
        enc::MovLLoadPostIncrement(1, 2),    // 28 loop:  R2 = @R1+
        enc::Mov(2, 0),                      // 2A
                                             // 2C        R8 = the step's address (literal at 44)
        Shlr16(0),                           // 2E
        enc::Jsr(8),                         // 30        call step
        Shlr8(0),                            // 32        (the slot) R0 = the long's top byte
        enc::Dt(4),                          // 34
        enc::Bf(isHoisted ? 0xF8 : 0xF7),    // 36        back to loop until R4 is 0
        enc::Bra(0xFE2),                     // 38        back to start
        enc::Nop(),                          // 3A        (the slot)
        uint16_t(kData >> 16), uint16_t(kData),                  // 3C literal
        uint16_t(kStackTop >> 16), uint16_t(kStackTop),          // 40 literal
        uint16_t((kCode + 4) >> 16), uint16_t(kCode + 4),        // 44 literal: step
    }});
    const uint32_t loadAt = isHoisted ? 0x28 : 0x2C;
    code.insert(code.begin() + loadAt / 2, enc::MovLLoadPcRelative((0x44 - (loadAt + 4)) / 4, 8));
    return code;
}

inline const Workload kWorkloads[] = {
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
    // bench/compiled_c: compiled_c.c behind start.s, which keeps the passes in R8 and their
    // result in R9.
    {"compiled C program", std::vector<uint16_t>(std::begin(kCompiledCCode), std::end(kCompiledCCode)),
     CompiledCPasses, 8, 9},
    // Blocks of two to five instructions, each ending in a branch on the data (bits 24 and 25
    // of each long) or a call or return, with a register saved on the stack in each call.
    {"short blocks and calls",
     Joined({{
         enc::MovLLoadPcRelative(12, 1),      // 00 start: R1 = the data base (literal at 34)
         enc::MovLLoadPcRelative(13, 15),     // 02        R15 = the stack (literal at 38)
         enc::MovImmediate(0x10, 4),          // 04        R4 = 0x10
         Shll8(4),                            // 06        R4 = 4096 longs
         enc::MovLLoadPostIncrement(1, 2),    // 08 loop:  R2 = @R1+
         enc::Mov(2, 0),                      // 0A
         Shlr16(0),                           // 0C
         enc::Bsr(4),                         // 0E        call step
         Shlr8(0),                            // 10        (the slot) R0 = the long's top byte
         enc::Dt(4),                          // 12
         enc::Bf(0xF8),                       // 14        back to loop until R4 is 0
         enc::Bra(0xFF3),                     // 16        back to start
         enc::Nop(),                          // 18        (the slot)
     }, ShortBlockStepCode(),                 // 1A step
     {
         uint16_t(kData >> 16), uint16_t(kData),            // 34 literal
         uint16_t(kStackTop >> 16), uint16_t(kStackTop),    // 38 literal
     }}),
     ShortBlockPasses},
    // The same passes as compiled C lays them out: the step, a static function, placed before
    // the pass that calls it, and called through its address in the pass's literal pool
    // (MOV.L, then JSR with the argument's last instruction in the slot). The start-up jumps
    // over the step to the pass.
    {"short blocks, compiled calls", CompiledCallsCode(false), ShortBlockPasses},
    // The same, with the step's address loaded once before the loop into a register the step
    // leaves alone, as a compiler that hoists it calls it.
    {"short blocks, hoisted calls", CompiledCallsCode(true), ShortBlockPasses},
};

// The longs at kData that every workload starts from.
inline std::vector<uint32_t> DataLongs() {
    std::vector<uint32_t> longs(kDataBytes / 4);
    uint32_t value = 0x2545F491;
    for (uint32_t& word : longs) word = value = value * 1103515245 + 12345;
    return longs;
}

// A bus and the master CPU with the workload loaded and its data filled, as the interpreter
// and the recompiled engine start it.
struct BareEngine {
    // With `recompiler`, which runs the CPU (attached before the code is stored, so that the
    // stores clear its lookups).
    explicit BareEngine(const Workload& workload, Sh2Recompiler* recompiler = nullptr) {
        ConnectInputCaptureLines(*bus, cpu.get(), nullptr);
        if (recompiler) recompiler->Attach(*cpu);
        uint32_t address = kCode;
        for (uint16_t word : workload.code) {
            bus->Write(address, word, kSizeWord);
            address += 2;
        }
        const std::vector<uint32_t> data = DataLongs();
        for (uint32_t i = 0; i < data.size(); ++i) bus->Write(kData + 4 * i, data[i], kSizeLong);
        cpu->PC = kCode;
        cpu->R[5] = kMultiplier;
    }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> cpu = std::make_unique<Sh2Processor>(bus.get());
    Sh2Registers& registers = *cpu;
};

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The recompiler's run of at least `instructions`, as the frame loop runs the master: blocks
// until the frame's budget is used, chaining on up to each line's end (every 683
// instructions), the most frequent event that stops a chain there. Returns the instructions
// run, whole blocks.
[[gnu::noinline]] inline uint64_t RunRecompiler(Sh2Recompiler& recompiler, Sh2Processor& cpu,
                                                 uint64_t instructions) {
    Sh2Registers& registers = cpu;
    uint64_t executed = 0;
    while (executed < instructions) {
        registers.cycles = 0;
        while (registers.cycles < kFrameBudget) {
            registers.chain.deadline = std::min(kFrameBudget, (registers.cycles / kLine + 1) * kLine);
            recompiler.RunBlock(cpu);
        }
        executed += registers.cycles;
    }
    return executed;
}

// The interpreter's run, apart so that a profile can pick it out.
[[gnu::noinline]] inline void RunInterpreter(Sh2Processor& cpu, uint64_t instructions) {
    cpu.RunMasterSteps(instructions);
}

}  // namespace sh2_loops
