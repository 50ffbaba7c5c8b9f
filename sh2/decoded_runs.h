#pragma once
// The interpreter's decoded runs: the plain instructions from an address on, up to and with the
// first branch (and a delayed branch's slot when that is a register instruction that goes on
// to the next), each already looked up as the code that runs it, so that a plain run
// (interpreter_plain_steps.cpp) executes them one after another with the step count and the
// fetch window's bounds checked once for the whole run.
//
// A run is found by the address of its first instruction in a direct-mapped table of one CPU.
// It keeps a copy of the words it was decoded from, and it is trusted only in the epoch it was
// checked in: the epoch moves on at the start of every plain run and at every store the run
// makes into work RAM high near decoded words, and a run of an older epoch is compared with the memory the fetch window shows before
// it runs again (decoded again when they differ). So code rewritten between plain runs, by the
// CPU itself, the other CPU, a DMA or anyone else, is never run from a stale decode; a store
// into the run that is running ends it after that store.
#include <cstdint>
#include <iterator>

// One instruction of a run: the code that runs it, its address, its word and the registers
// it names in bits 8-11 (n) and 4-7 (m).
struct DecodedStep {
    const void* code = nullptr;
    uint32_t pc = 0;
    uint16_t word = 0;
    uint8_t n = 0;
    uint8_t m = 0;
};
static_assert(sizeof(DecodedStep) == 16);

struct DecodedRun {
    static constexpr uint32_t kMostSteps = 16;
    uint32_t pc = 1;          // the first instruction's address; odd while the slot holds none
    uint32_t length = 0;      // instructions, 0 when the first is not one a run may hold
    uint32_t checkBytes = 0;  // bytes at pc the decode depended on: the run's, and the word that ended it
    uint64_t epoch = 0;       // when it was last found to match memory
    uint8_t words[2 * (kMostSteps + 1)] = {};
    // Then a last step that leaves the run at the instruction after it.
    DecodedStep steps[kMostSteps + 1];
};

struct DecodedRunCache {
    static constexpr uint32_t kSlots = 2048;
    DecodedRun* SlotOf(uint32_t pc) { return &runs[(pc >> 1) & (kSlots - 1)]; }

    // Work RAM high in lines of 64 bytes: a line is marked once a run was decoded from words
    // that a store of up to 4 bytes in it could reach. Only stores into a marked line move the
    // epoch on.
    static constexpr uint32_t kLineShift = 6;
    void MarkCodeLines(uint32_t offset, uint32_t bytes) {
        const uint32_t first = (offset < 3 ? 0 : offset - 3) >> kLineShift;
        const uint32_t last = (offset + bytes - 1) >> kLineShift;
        for (uint32_t line = first; line <= last && line < std::size(isCodeLine); ++line) isCodeLine[line] = 1;
    }
    bool IsCodeLine(uint32_t offset) const { return isCodeLine[offset >> kLineShift]; }

    uint64_t epoch = 0;
    uint8_t isCodeLine[0x100000 >> kLineShift] = {};
    DecodedRun runs[kSlots];
};
