#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The SH-2 single-instruction vector files: each test the state before and after four
// instructions (NOP, the instruction under test, ADD R1,R1 as a delay-slot marker, NOP), what
// each of the four fetched, read and wrote, and the instruction words served for the fetches.

// The registers of a state that exist on an SH-2; SR keeps all 32 bits as stored.
struct Sh2VectorState {
    uint32_t r[16];
    uint32_t sr, gbr, vbr, mach, macl, pr, pc;
};

// What one instruction did on the bus. An address is meaningful only when its action bit is
// set.
struct Sh2VectorCycle {
    static constexpr uint32_t kRead = 1, kWrite = 2, kFetch = 4;
    uint32_t actions;
    uint32_t fetchAddress;
    uint32_t writeAddress;
    uint64_t writeValue;
    uint32_t readAddress;
    uint64_t readValue;
};

struct Sh2VectorTest {
    int index;  // from 0, in file order
    Sh2VectorState initial;
    Sh2VectorState final;
    std::vector<Sh2VectorCycle> cycles;
    // The words at PC, PC + 2, PC + 4, PC + 6, and the word of every other fetch.
    uint16_t words[5];

    uint16_t Opcode() const { return words[1]; }
};

struct Sh2VectorFile {
    std::vector<Sh2VectorTest> tests;
    std::string error;  // empty when the file was read whole
};

Sh2VectorFile ReadSh2VectorFile(const std::string& path);
