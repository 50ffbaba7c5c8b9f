#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sh2/sh2_processor.h"
#include "tools/sh2-vectors/vector_file.h"

// The fields of a test's outcome that are compared.
enum Sh2VectorField : uint32_t {
    kFieldR0 = 1u << 0,  // R0-R15: bits 0-15
    kFieldSrT = 1u << 16,
    kFieldSrS = 1u << 17,
    kFieldSrMask = 1u << 18,  // I3-I0
    kFieldSrQ = 1u << 19,
    kFieldSrM = 1u << 20,
    kFieldGbr = 1u << 21,
    kFieldVbr = 1u << 22,
    kFieldMach = 1u << 23,
    kFieldMacl = 1u << 24,
    kFieldPr = 1u << 25,
    kFieldPc = 1u << 26,
    kFieldFetches = 1u << 27,      // the instruction fetches' addresses, in order
    kFieldReads = 1u << 28,        // the data reads' addresses, in order
    kFieldWrites = 1u << 29,       // the data writes' addresses and values, in order
    kFieldInstructions = 1u << 30, // the instructions the engine counted
};
constexpr uint32_t kFieldRegisters = 0xFFFF;

std::string DescribeFields(uint32_t fields);
// Whether the test reads or writes data at or above 0xFF000000, the SH-2's on-chip space.
bool AccessesOnChipSpace(const Sh2VectorTest& test);
// The fields in which a test's final state differs from its initial state.
uint32_t ChangedFields(const Sh2VectorTest& test);


// One SH-2 of either engine whose every fetch and data access outside its on-chip space is
// served from the test being run: the four words at PC, the other-fetch word everywhere else,
// and each read the value the test lists for its address. Fetches, reads and writes are
// logged and compared with the test's.
class Sh2VectorCpu {
public:
    explicit Sh2VectorCpu(Sh2Engine engine);
    ~Sh2VectorCpu();

    // Empty unless the engine could not be started.
    const std::string& Error() const;

    struct Outcome {
        const char* skipped = nullptr;  // why the engine cannot run the test; null when it ran
        uint32_t differing = 0;         // Sh2VectorField bits
        std::vector<std::string> details;
    };
    Outcome Run(const Sh2VectorTest& test);

private:
    struct Rig;
    std::unique_ptr<Rig> rig;
};
