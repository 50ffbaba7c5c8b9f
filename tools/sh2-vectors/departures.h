#pragma once

#include <cstdint>
#include <string>

#include "tools/sh2-vectors/vector_file.h"

// The places where our SH-2 knowingly differs from the CPU model the vectors were made on.
// Each row names its files (null: every file), the condition under which it applies and the
// fields it masks; nothing else is ever masked, and no test is skipped for them.
struct Sh2Departure {
    const char* id;
    const char* file;  // vector file name without ".json.bin"; null for every file
    bool (*applies)(const Sh2VectorTest& test);
    uint32_t fields;  // Sh2VectorField bits masked
    const char* why;
    uint32_t (*fieldsOf)(const Sh2VectorTest& test) = nullptr;  // more fields, named by the test
};

// The fields masked for one test of the named file.
uint32_t MaskedFields(const std::string& file, const Sh2VectorTest& test);
