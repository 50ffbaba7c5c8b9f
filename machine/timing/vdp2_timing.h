#pragma once

#include <cstdint>

// The VDP2 registers that the frame loop drives, and the display size it compares. The
// machine builds this record at power-on where the VDP2 is built; the VDP2 answers a read of
// HCNT with HCNT x hcntScale.
//
//   register  bits
//   TVSTAT    bit 1 odd field (set at every frame start), bit 2 H-blank (from its start to the
//             line end), bit 3 V-blank (from V-Blank-In to the frame end)
//   HCNT      instructions since the line began
//   VCNT      2 per line
struct Vdp2Timing {
    static constexpr uint32_t kOddField = 1u << 1;
    static constexpr uint32_t kHBlank = 1u << 2;
    static constexpr uint32_t kVBlank = 1u << 3;

    uint32_t TVSTAT = 0;
    uint32_t HCNT = 0;
    uint32_t VCNT = 0;
    float hcntScale = 0.0f;  // set by every retiming
    // The display size decoded from TVMD.
    int32_t displayWidth = 320;
    int32_t displayHeight = 224;
};
