#pragma once

#include <cstdint>
#include <functional>

// The application timer: real time in seconds beside an application time that can be
// stopped, started again and advanced by steps while stopped. The counter is the performance
// counter unless a test gives its own.
class AppTimer {
public:
    using Counter = std::function<int64_t()>;
    AppTimer();
    AppTimer(Counter counter, int64_t frequency);

    // Application time 0 is now (the stopped moment while stopped).
    void Reset();
    void Start();
    void Stop();
    // While stopped, moves the stopped moment on by a tenth of a second.
    void Advance();

    // Seconds of the counter, whatever the state.
    float AbsoluteTime() const;
    // Seconds since Reset, not counting the time stopped.
    float AppTime() const;
    bool IsStopped() const { return isStopped; }

private:
    int64_t Now() const { return counter(); }

    Counter counter;
    int64_t frequency;
    int64_t base = 0;
    int64_t stopTime = 0;
    bool isStopped = false;
};
