#pragma once

#include <cstdint>

// The glue between the sound chip's memory and the 68000 that runs the sound program. The
// machine runs the 68000 only while Enabled is 1; until the glue exists it runs nothing.
class SoundCpu {
public:
    explicit SoundCpu(uint8_t* soundMemory);
    virtual ~SoundCpu() = default;

    void Reset();
    void Step();

    uint8_t* soundMemory;
    uint8_t Enabled = 0;
};
