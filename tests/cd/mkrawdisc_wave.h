#pragma once

// WAVE files for mkrawdisc's tests, built chunk by chunk so a test can make CD sound or any
// file that is not.
#include <cstdint>
#include <string>

namespace mkrawdisc_wave {

inline std::string Little(uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i) text += char(value >> (8 * i));
    return text;
}

inline std::string Chunk(const std::string& name, const std::string& body) {
    return name + Little(uint32_t(body.size()), 4) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

struct Format {
    uint16_t format = 1, channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint16_t frameBytes = 4;
};

inline std::string FormatChunk(const Format& f) {
    return Chunk("fmt ", Little(f.format, 2) + Little(f.channels, 2) + Little(f.rate, 4) +
                             Little(f.rate * f.frameBytes, 4) + Little(f.frameBytes, 2) + Little(f.bits, 2));
}

inline std::string Riff(const std::string& chunks) {
    return "RIFF" + Little(uint32_t(4 + chunks.size()), 4) + "WAVE" + chunks;
}

}  // namespace mkrawdisc_wave
