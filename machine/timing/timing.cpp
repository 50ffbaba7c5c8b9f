#include "machine/timing/timing.h"

#include <limits>

namespace {

constexpr int32_t kInterlacedHeight = 448;
constexpr int32_t kHighClock = 27000000;
constexpr int32_t kWideDisplay = 640;

// The display lines of a height: interlaced sizes show each line twice.
int32_t DisplayLines(int32_t height) { return height < kInterlacedHeight ? height : height / 2; }

}  // namespace

int32_t ScaleBySpeed(int64_t count, float speedFactor) {
    const float product = float(count) * speedFactor;
    constexpr float kLimit = 2147483648.0f;  // 2^31
    if (product >= kLimit) return std::numeric_limits<int32_t>::max();
    if (product <= -kLimit) return std::numeric_limits<int32_t>::min();
    return int32_t(product);
}

FrameTiming ComputeFrameTiming(int32_t clockHz, float speedFactor, int32_t width, int32_t height) {
    FrameTiming timing;
    timing.cyclesPerFrame = clockHz / kFramesPerSecond;
    timing.frameBudget = ScaleBySpeed(timing.cyclesPerFrame, speedFactor);

    const int64_t perFrame = timing.cyclesPerFrame;
    const int64_t blankLines = kLinesPerFrame - DisplayLines(height);
    timing.vblankCycles = uint32_t(ScaleBySpeed(perFrame - blankLines * perFrame / kLinesPerFrame, speedFactor));

    const int32_t linePeriod = timing.cyclesPerFrame / kLinesPerFrame;
    timing.cyclesPerLine = uint32_t(ScaleBySpeed(linePeriod, speedFactor));
    timing.hblankStart = uint32_t(ScaleBySpeed(linePeriod - kHBlankLength, speedFactor));

    // With a speed of 0 no instruction runs and HCNT stays 0; a scale of 0 keeps its reads 0
    // where 1 / 0 would make them undefined.
    if (timing.hblankStart != 0) {
        const double dots = clockHz >= kHighClock ? 352 : 320;
        const double doubling = width < kWideDisplay ? 2 : 1;
        timing.hcntScale = float(1.0 / double(timing.hblankStart) * dots * doubling);
    }
    return timing;
}
