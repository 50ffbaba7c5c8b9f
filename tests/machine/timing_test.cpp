/*
 * Pins the frame timing numbers that come from a clock rate, a speed factor and a picture size.
 * Floats are compared without tolerance, because a factor that is off by one bit can move a
 * truncated cycle count. One table drives ComputeFrameTiming through clocks, speeds and sizes, and
 * the last test covers speed zero and the limits of ScaleBySpeed.
 */
#include "machine/timing/timing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

// The speed factor of a Games.dat VSync value: VSync x 0.01 as 32-bit floats.
float VSyncSpeed(int vSync) { return float(vSync) * 0.01f; }

TEST(FrameTiming, SpeedFactorsHaveTheirExactBitPatterns) {
    EXPECT_EQ(std::bit_cast<uint32_t>(kPowerOnSpeedFactor), 0x3ECCCCCDu);
    EXPECT_EQ(std::bit_cast<uint32_t>(0.01f), 0x3C23D70Au);
    // The product is one bit below the float nearest to 0.3, which is 0x3E99999A, so the value has
    // to be multiplied by 0.01f and not divided by 100.
    EXPECT_EQ(std::bit_cast<uint32_t>(VSyncSpeed(30)), 0x3E999999u);
    EXPECT_EQ(VSyncSpeed(60), 0.59999996f);
}

TEST(FrameTiming, TheTimingTable) {
    struct Row {
        int32_t clockHz;
        float speed;
        int32_t width, height;
        int32_t perFrame, budget;
        uint32_t display, perLine, hblank;
        float hcntScale;
    };
    const float vsync30 = VSyncSpeed(30);
    // In the first row 26874100 / 60 is cut to 447901 cycles, and 0.4 of that to a budget of
    // 179160. Doubled heights share the timing of the single ones, as 448 does with 224, while a
    // width of 640 halves hcntScale.
    const Row rows[] = {
        {26874100, 0.4f, 320, 224, 447901, 179160, 153175, 683, 643, 0.99533439f},
        {26874100, 0.4f, 320, 448, 447901, 179160, 153175, 683, 643, 0.99533439f},
        {26874100, 0.4f, 640, 224, 447901, 179160, 153175, 683, 643, 0.49766719f},
        {26874100, 0.4f, 320, 240, 447901, 179160, 164116, 683, 643, 0.99533439f},
        {26874100, 0.4f, 320, 480, 447901, 179160, 164116, 683, 643, 0.99533439f},
        {26874100, 0.4f, 320, 256, 447901, 179160, 175057, 683, 643, 0.99533439f},
        {26874100, vsync30, 320, 224, 447901, 134370, 114881, 512, 482, 1.32780087f},
        {26874100, vsync30, 320, 240, 447901, 134370, 123087, 512, 482, 1.32780087f},
        {28636400, 0.4f, 352, 224, 477273, 190909, 163220, 728, 688, 1.02325583f},
        {28636400, vsync30, 352, 224, 477273, 143181, 122415, 546, 516, 1.36434114f},
        {26874100, VSyncSpeed(60), 320, 224, 447901, 268740, 229763, 1025, 965, 0.66321242f},
    };
    for (const Row& row : rows) {
        const FrameTiming timing = ComputeFrameTiming(row.clockHz, row.speed, row.width, row.height);
        const std::string name = std::to_string(row.clockHz) + " " + std::to_string(row.speed) + " " +
                                 std::to_string(row.width) + "x" + std::to_string(row.height);
        EXPECT_EQ(timing.cyclesPerFrame, row.perFrame) << name;
        EXPECT_EQ(timing.frameBudget, row.budget) << name;
        EXPECT_EQ(timing.vblankCycles, row.display) << name;
        EXPECT_EQ(timing.cyclesPerLine, row.perLine) << name;
        EXPECT_EQ(timing.hblankStart, row.hblank) << name;
        EXPECT_EQ(timing.hcntScale, row.hcntScale) << name;
    }
}

TEST(FrameTiming, SpeedZeroRunsNothingAndHugeSpeedsSaturate) {
    const FrameTiming still = ComputeFrameTiming(26874100, 0.0f, 320, 224);
    EXPECT_EQ(still.frameBudget, 0);
    EXPECT_EQ(still.vblankCycles, 0u);
    EXPECT_EQ(still.hblankStart, 0u);
    EXPECT_EQ(still.hcntScale, 0.0f);  // not 1 / 0
    // The product is far above the int32_t range, where a plain float to int cast is undefined, so
    // the result has to be clamped.
    EXPECT_EQ(ScaleBySpeed(447901, VSyncSpeed(std::numeric_limits<int32_t>::max())),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(ScaleBySpeed(447901, -1e30f), std::numeric_limits<int32_t>::min());
    // Truncation toward zero, not rounding.
    EXPECT_EQ(ScaleBySpeed(1709, 0.4f), 683);
    // -683.6 becomes -683; rounding down would give -684.
    EXPECT_EQ(ScaleBySpeed(-1709, 0.4f), -683);
}

}  // namespace
