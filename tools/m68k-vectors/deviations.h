#pragma once

#include <cstdint>
#include <string>

#include "tools/m68k-vectors/vector_file.h"

// The places where the core knowingly differs from the 68000 the vectors were made on. Each
// row names its file, the condition under which it applies and the fields it masks; nothing
// else is ever masked, and no test is skipped for them.
struct Deviation {
    const char* id;                        // the departure's tag in the core's notes
    const char* file;                      // vector file name without ".json.bin"
    bool (*applies)(const VectorTest& test);
    uint32_t fields;                       // VectorField bits masked
    const char* why;
    uint32_t (*fieldsOf)(const VectorTest& test) = nullptr;  // more fields, named by the test
};

// The fields masked for one test of the named file.
uint32_t MaskedFields(const std::string& file, const VectorTest& test);
