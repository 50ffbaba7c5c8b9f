/*
 * Takes over a frame's lengths and moves a reloading countdown many steps by division, without
 * looping.
 */
#include "machine/frame_schedule.h"

void FrameSchedule::Retime(const FrameTiming& timing, int32_t width, int32_t height) {
    displayWidth = width;
    displayHeight = height;
    frameBudget = timing.frameBudget;
    vblankCycles = timing.vblankCycles;
    cyclesPerLine = timing.cyclesPerLine;
    hblankStart = timing.hblankStart;
    vblankCountdown = -1;
}

uint64_t CountDownBy(int32_t& value, uint64_t steps, int32_t reload) {
    const uint64_t beforeFirst = uint32_t(value);
    if (steps <= beforeFirst) {
        value = int32_t(uint32_t(value) - uint32_t(steps));
        return 0;
    }
    // Widened before the increment, so a reload of -1 gives 2^32 and not a zero divisor.
    const uint64_t period = uint64_t(uint32_t(reload)) + 1;
    // From 2 with reload 3, 8 steps leave 5 here: value 2, two hits.
    const uint64_t afterFirst = steps - 1 - beforeFirst;
    value = int32_t(uint32_t(reload) - uint32_t(afterFirst % period));
    return 1 + afterFirst / period;
}
