#pragma once

#include <cstdint>

// Frame timing. Emulated time is counted in master SH-2 instructions, one per cycle. A frame
// is the master clock divided by 60, scaled by the speed factor; it has 262 lines, and the
// display period covers the display height (half of it from 448 lines up, the interlaced
// sizes). Every product of a count with the speed factor is a 32-bit float product
// truncated toward zero, so the figures below are exact:
//
//   clock Hz    speed        height  per frame  budget   display  per line  H-blank  HCNT scale
//   26,874,100  0.4          224     447,901    179,160  153,175  683       643      0.99533439
//   26,874,100  0.4          240     447,901    179,160  164,116  683       643      0.99533439
//   26,874,100  0.29999998   224     447,901    134,370  114,881  512       482      1.32780087
//   28,636,400  0.4          224     477,273    190,909  163,220  728       688      1.02325583
inline constexpr int32_t kMasterClock320 = 26874100;
inline constexpr int32_t kMasterClock352 = 28636400;
inline constexpr int32_t kFramesPerSecond = 60;
inline constexpr int32_t kLinesPerFrame = 262;
// H-blank begins this many unscaled instructions before the end of a line.
inline constexpr int32_t kHBlankLength = 100;
// The speed factor from power-on until a disc's settings arrive (bit pattern 0x3ECCCCCD).
inline constexpr float kPowerOnSpeedFactor = 0.4f;

struct FrameTiming {
    int32_t cyclesPerFrame = 0;  // clock / 60
    int32_t frameBudget = 0;     // master instructions per frame
    uint32_t vblankCycles = 0;   // instructions from the frame start to V-Blank-In
    uint32_t cyclesPerLine = 0;
    uint32_t hblankStart = 0;    // instruction of a line at which H-blank begins
    float hcntScale = 0.0f;      // what a VDP2 read of HCNT multiplies the count by
};

// count x speedFactor as a 32-bit float product, truncated toward zero. Products beyond the
// 32-bit range (a huge per-game VSync) saturate instead of leaving it.
int32_t ScaleBySpeed(int64_t count, float speedFactor);

// The timing for a clock, a speed factor and a display size. The HCNT scale stretches the
// instructions up to H-blank over the dots of a line: 352 at clocks from 27 MHz, else 320,
// counted twice below 640 dots.
FrameTiming ComputeFrameTiming(int32_t clockHz, float speedFactor, int32_t width, int32_t height);
