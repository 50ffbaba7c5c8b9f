#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "sh2/block_cache.h"
#include "sh2/disassembler.h"
#include "sh2/instruction_table.h"
#include "sh2/template_index.h"
#include "sh2/template_table.h"
#include "tests/sh2/recompiler_rig.h"

// The interpreter and the recompiler side by side: two CPUs on buses of their own, with the
// same memory, run the same code from the same registers, and what they end with is
// compared. Code sits in the BIOS image, so the stores under test cannot change it; the
// registers that hold pointers point into a data window of work RAM high.
class EnginePair {
public:
    explicit EnginePair(Sh2Recompiler& jit) : jit(jit), recompiler(&jit) {}

    static constexpr uint32_t kCodeAddress = 0x00001000;
    static constexpr uint32_t kCodeAreaSize = 0x1000;  // random bytes around the code
    static constexpr uint32_t kDataWindow = 0x06010000;
    static constexpr uint32_t kDataWindowSize = 0x2000;

    // The same random bytes in both data windows and in the BIOS area around the code.
    void RandomiseMemory(std::mt19937& random) {
        std::vector<uint8_t> bytes(kDataWindowSize);
        for (uint8_t& byte : bytes) byte = uint8_t(random());
        for (CpuRig* rig : {&interpreter, &recompiler}) {
            std::memcpy(rig->bus->WorkRamHigh() + (kDataWindow & 0xFFFFF), bytes.data(),
                        bytes.size());
        }
        for (uint32_t offset = 0; offset < kCodeAreaSize; ++offset) {
            const uint8_t byte = uint8_t(random());
            interpreter.bus->StoreBiosByte(kCodeAddress + offset, byte);
            recompiler.bus->StoreBiosByte(kCodeAddress + offset, byte);
        }
    }

    // Code at kCodeAddress on both; the block cached there is dropped, since BIOS stores do
    // not clear lookups.
    void StoreCode(const std::vector<uint16_t>& words) {
        code = words;
        for (CpuRig* rig : {&interpreter, &recompiler}) {
            rig->StoreCode(kCodeAddress, words);
        }
        *jit.LookupEntry(kCodeAddress) = nullptr;
    }

    // Both engines start from `state` with nothing pending and PC at the code.
    void SetState(const Sh2Registers& state) {
        start = state;
        start.PC = kCodeAddress;
        start.cycles = 0;
        start.pending = 0;
        recompiler.registers = start;
        recompiler.cpu->ClearPendingInterrupts();
        // The interpreter ticks its timer as it steps, the recompiled engine leaves that to
        // the frame loop; stopped and cleared, the timer reads alike on both.
        for (CpuRig* rig : {&interpreter, &recompiler}) {
            rig->cpu->frt->divider = UINT32_MAX;
            rig->cpu->frt->accumulated = 0;
            rig->cpu->frt->FRC = 0;
        }
        Sh2Processor& cpu = *interpreter.cpu;
        std::memcpy(cpu.R, start.R, sizeof cpu.R);
        cpu.SR = start.SR;
        cpu.GBR = start.GBR;
        cpu.VBR = start.VBR;
        cpu.MACH = start.MACH;
        cpu.MACL = start.MACL;
        cpu.PR = start.PR;
        cpu.PC = start.PC;
        cpu.delayCount = cpu.holdOff = 0;
        cpu.stopped = cpu.sleeping = 0;
        cpu.ClearPendingInterrupts();
    }

    void RunRecompiler() { recompiler.RunBlock(); }
    void RunInterpreter(uint32_t steps) {
        for (uint32_t i = 0; i < steps; ++i) interpreter.Step();
    }

    // What differs between the engines, "" when nothing does. The recompiler must end at
    // `recompilerPc` after `recompilerCycles` instructions; with `macWordMarks` its MACH may
    // also carry the bit 0 that MAC.W sets when it saturates (the interpreter does not).
    std::string Differences(uint32_t recompilerPc, uint32_t recompilerCycles,
                            bool macWordMarks = false) const {
        const Sh2Processor& cpu = *interpreter.cpu;
        const Sh2Registers& rec = recompiler.registers;
        std::string out;
        auto compare = [&out](const char* name, uint32_t expected, uint32_t found) {
            if (expected == found) return;
            char text[96];
            std::snprintf(text, sizeof text, "  %s: interpreter %08X, recompiler %08X\n", name,
                          expected, found);
            out += text;
        };
        static const char* const kNames[16] = {"R0", "R1", "R2",  "R3",  "R4",  "R5",  "R6",  "R7",
                                               "R8", "R9", "R10", "R11", "R12", "R13", "R14", "R15"};
        for (int i = 0; i < 16; ++i) compare(kNames[i], cpu.R[i], rec.R[i]);
        compare("SR", cpu.SR, rec.SR);
        compare("GBR", cpu.GBR, rec.GBR);
        compare("VBR", cpu.VBR, rec.VBR);
        const bool isMacWordMark = macWordMarks && rec.MACH == (cpu.MACH | 1);
        compare("MACH", isMacWordMark ? rec.MACH : cpu.MACH, rec.MACH);
        compare("MACL", cpu.MACL, rec.MACL);
        compare("PR", cpu.PR, rec.PR);
        compare("PC (expected)", recompilerPc, rec.PC);
        compare("cycles (expected)", recompilerCycles, rec.cycles);
        const uint8_t* a = interpreter.bus->WorkRamHigh() + (kDataWindow & 0xFFFFF);
        const uint8_t* b = recompiler.bus->WorkRamHigh() + (kDataWindow & 0xFFFFF);
        for (uint32_t offset = 0; offset < kDataWindowSize; ++offset) {
            if (a[offset] == b[offset]) continue;
            char name[32];
            std::snprintf(name, sizeof name, "byte at %08X", kDataWindow + offset);
            compare(name, a[offset], b[offset]);
            break;
        }
        return out;
    }

    // The code and the starting registers, for a failure message.
    std::string Describe() const {
        std::string out;
        char text[640];
        uint32_t address = kCodeAddress;
        for (uint16_t word : code) {
            char mnemonic[512];
            sh2_format_instruction_string(interpreter.cpu.get(), word, mnemonic, sizeof mnemonic,
                                          address);
            std::snprintf(text, sizeof text, "  %08X %04X  %s\n", address, word, mnemonic);
            out += text;
            address += 2;
        }
        out += "  from";
        for (int i = 0; i < 16; ++i) {
            std::snprintf(text, sizeof text, " R%d=%08X", i, start.R[i]);
            out += text;
        }
        std::snprintf(text, sizeof text, " SR=%08X GBR=%08X VBR=%08X MACH=%08X MACL=%08X PR=%08X\n",
                      start.SR, start.GBR, start.VBR, start.MACH, start.MACL, start.PR);
        return out + text;
    }

    Sh2Recompiler& jit;
    CpuRig interpreter;
    CpuRig recompiler;

private:
    std::vector<uint16_t> code;
    Sh2Registers start{};
};

// A register value for a random case: often a pointer into the data window (mostly
// long-aligned), often a value at an edge of the arithmetic, otherwise any value.
inline uint32_t RandomRegisterValue(std::mt19937& random) {
    static constexpr uint32_t kEdges[] = {0,      1,          2,          0x7F,       0x80,
                                          0xFF,   0x7FFF,     0x8000,     0xFFFF,     0x10000,
                                          0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    switch (random() % 5) {
    case 0:
    case 1: {
        const uint32_t offset = random() % (EnginePair::kDataWindowSize / 2);
        return EnginePair::kDataWindow + (random() % 4 ? offset & ~3u : offset);
    }
    case 2: return kEdges[random() % std::size(kEdges)];
    default: return uint32_t(random());
    }
}

inline Sh2Registers RandomRegisters(std::mt19937& random) {
    Sh2Registers state{};
    for (uint32_t& r : state.R) r = RandomRegisterValue(random);
    state.SR = uint32_t(random()) & kSrWritableBits;
    state.GBR = RandomRegisterValue(random);
    state.VBR = RandomRegisterValue(random);
    state.MACH = RandomRegisterValue(random);
    state.MACL = RandomRegisterValue(random);
    state.PR = RandomRegisterValue(random);
    return state;
}

// The random cases a test runs: VESTREL_RECOMPILER_SOAK when it is set, else `count`.
inline uint32_t RandomCaseCount(uint32_t count) {
    const char* soak = std::getenv("VESTREL_RECOMPILER_SOAK");
    return soak ? uint32_t(std::strtoul(soak, nullptr, 10)) : count;
}

// Whether a random straight-line run may hold the record: no branch, no SLEEP, and no MAC.W,
// whose saturation mark in MACH bit 0 on the recompiler spreads through later instructions
// (the template test covers it alone).
inline bool IsStraightLineRecord(int record) {
    const Sh2Op op = Sh2Op(record);
    return !EndsWithExit(Sh2InstructionOf(op).kind) && op != Sh2Op::Sleep && op != Sh2Op::MacW;
}

// A random word of the given recompiler record.
inline uint16_t RandomWordOf(int record, std::mt19937& random) {
    const Sh2RecompilerOpcode& op = Sh2RecompilerOpcodeTable[record];
    return uint16_t(op.match | (uint32_t(random()) & ~uint32_t(op.mask) & 0xFFFF));
}
