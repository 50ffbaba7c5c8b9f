#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The single-instruction vector files: each test a name, the state before and after one
// instruction (with any exception it raises) on a 68000 with 16 MB of RAM, the cycles it took
// and its bus transactions.

struct VectorState {
    uint32_t d[8];
    uint32_t a[7];
    uint32_t usp, ssp, sr, pc;
    uint32_t prefetch[2];
    struct Word {
        uint32_t address;  // even, 24-bit
        uint16_t value;
    };
    std::vector<Word> ram;
};

struct VectorTest {
    std::string name;
    VectorState initial;
    VectorState final;
    uint32_t cycles = 0;
    bool hasAddressError = false;  // a transaction of kind 4 or 5

    uint16_t Opcode() const { return uint16_t(initial.prefetch[0]); }
};

struct VectorFile {
    std::vector<VectorTest> tests;
    std::string error;  // empty when the file was read whole
};

VectorFile ReadVectorFile(const std::string& path);
