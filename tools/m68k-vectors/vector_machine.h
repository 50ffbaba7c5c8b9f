#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "m68k/context.h"
#include "m68k/core.h"
#include "tools/m68k-vectors/vector_file.h"

// The machine the vectors were made on, built from the core's own interface: 16 MB of RAM in
// the core's layout (16-bit host-order words), seen by the program list through 256 aliases
// of 16 MB each so that fetches wrap like 24 address lines, and by the data lists either
// through handlers that wrap the address to 24 bits (and log every write) or through direct
// regions over the same aliases.

// The fields of a test's final state that are compared.
enum VectorField : uint32_t {
    kFieldD0 = 1u << 0,      // D0-D7: bits 0-7
    kFieldA0 = 1u << 8,      // A0-A6: bits 8-14
    kFieldUsp = 1u << 15,
    kFieldSsp = 1u << 16,
    kFieldSr = 1u << 17,     // the SR bits other than T and the condition codes
    kFieldSrTrace = 1u << 18,
    kFieldPc = 1u << 19,
    kFieldRam = 1u << 20,
    kFieldCycles = 1u << 21,
    kFieldSrC = 1u << 22,    // the condition codes, one field each: C, V, Z, N, X
    kFieldSrV = 1u << 23,
    kFieldSrZ = 1u << 24,
    kFieldSrN = 1u << 25,
    kFieldSrX = 1u << 26,
};

std::string DescribeFields(uint32_t fields);

struct VectorRam;

class VectorMachine {
public:
    explicit VectorMachine(bool directRegions);
    ~VectorMachine();

    struct Outcome {
        uint32_t differing = 0;   // VectorField bits
        std::vector<std::string> details;
    };

    // Runs one test through the core and compares every field of its final state.
    Outcome Run(const VectorTest& test);

    M68kCpu& Cpu() { return cpu_; }

private:
    void InstallRegions();
    void Load(const VectorState& state);
    void Clear(const VectorTest& test);

    bool directRegions_;
    std::unique_ptr<VectorRam> ram_;
    M68kCpu cpu_;
    std::vector<M68kProgramRegion> programRegions_;
    std::vector<M68kDataRegion> readRegions_[3];
    std::vector<M68kDataRegion> writeRegions_[3];
};
