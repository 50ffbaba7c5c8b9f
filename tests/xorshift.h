#pragma once

#include <cstdint>

// A small, fast generator of 32-bit words for randomized tests, repeatable from its seed
// (which must not be 0).
struct XorShift32 {
    uint32_t state;

    uint32_t operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};
