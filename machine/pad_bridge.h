#pragma once

#include <cstdint>

// What answers the SMPC's pad requests: the display application, which reads the two pads.
// Two bytes per pad, active low (a pressed button reads 0).
class PadSource {
public:
    virtual void ReadPads(uint8_t& pad1First, uint8_t& pad1Second, uint8_t& pad2First,
                          uint8_t& pad2Second) = 0;

protected:
    ~PadSource() = default;
};

