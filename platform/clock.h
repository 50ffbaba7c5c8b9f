#pragma once

#include <cstdint>

// The performance counter: a monotonic time in units of 0.1 ms.
constexpr int64_t kPerformanceCounterFrequency = 10000;
int64_t PerformanceCounter();

// Gives up the processor for at least milliseconds; 0 only lets other threads run.
void SleepMilliseconds(int milliseconds);
