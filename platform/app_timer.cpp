/*
 * Application time is the counter less base, both in counter ticks; stopping freezes the reading
 * at stopTime, and starting moves base on by the pause.
 */
#include "platform/app_timer.h"

#include "platform/clock.h"

AppTimer::AppTimer() : AppTimer(PerformanceCounter, kPerformanceCounterFrequency) {}

AppTimer::AppTimer(Counter counter, int64_t frequency)
    : counter(std::move(counter)), frequency(frequency > 0 ? frequency : 1) {
    base = Now();
}

void AppTimer::Reset() { base = isStopped ? stopTime : Now(); }

void AppTimer::Start() {
    // Without this return a second Start would add the old pause again.
    if (!isStopped) return;
    // Stopped at 100 and started at 130, base rises by 30.
    base += Now() - stopTime;
    isStopped = false;
}

void AppTimer::Stop() {
    if (isStopped) return;
    stopTime = Now();
    isStopped = true;
}

void AppTimer::Advance() {
    if (isStopped) stopTime += frequency / 10;
}

float AppTimer::AbsoluteTime() const { return float(double(Now()) / double(frequency)); }

float AppTimer::AppTime() const {
    return float(double((isStopped ? stopTime : Now()) - base) / double(frequency));
}
