#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Test data for the disc tools and the loader.

// count bytes that look random, the same for the same seed.
inline std::string Bytes(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 16);
    }
    return bytes;
}

// A console disc header (kHeaderBytes of them) with every field filled to its width.
inline std::string FixtureHeader(char areaLetter = 'U') {
    std::string header(160, '\0');
    header.replace(0x00, 16, "SEGA SEGASATURN ");
    header.replace(0x10, 16, "VESTREL TESTERS ");
    header.replace(0x20, 10, "T-12345G  ");
    header.replace(0x2A, 6, "V1.002");
    header.replace(0x30, 8, "19960315");
    header.replace(0x38, 6, "CD-1/1");
    header.replace(0x40, 16, std::string(1, areaLetter) + "               ");
    header.replace(0x60, 32, "THE LONGEST TEST GAME NAME EVER!");
    return header;
}
