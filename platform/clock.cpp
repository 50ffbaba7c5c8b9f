/*
 * Reads the monotonic clock in 0.1 ms ticks and sleeps for whole milliseconds.
 */
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

int64_t PerformanceCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * kPerformanceCounterFrequency + now.tv_nsec / 100000;
}

void SleepMilliseconds(int milliseconds) {
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec wait = {milliseconds / 1000, long(milliseconds % 1000) * 1000000};
    // An interrupted nanosleep leaves the remaining time in wait, so a signal does not shorten the
    // sleep.
    while (nanosleep(&wait, &wait) != 0) {
    }
}
