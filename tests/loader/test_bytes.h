#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// count bytes that look random, the same for the same seed.
inline std::string Bytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 16);
    }
    return bytes;
}
