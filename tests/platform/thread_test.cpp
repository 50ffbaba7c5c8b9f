/*
 * Checks the event, thread and clock wrappers by running them for real. Events are set and waited
 * on, alone and as a two-way handshake with a worker thread, and the counter is compared with the
 * standard steady clock around a short sleep. Waits that must succeed get the long hang guard, so
 * a slow machine does not fail them.
 */
#include "platform/clock.h"
#include "platform/thread.h"
#include "tests/process_status.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A wait that only guards against a hang, in an event's milliseconds.
const int kHangGuardMilliseconds = int(std::chrono::milliseconds(kHangGuard).count());

TEST(Event, AutoResetReleasesOneWaitAndClears) {
    Event event;
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, ManualResetStaysSetUntilReset) {
    Event event(true, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(Event, WakesAWaitingThreadAndTimesOut) {
    Event request, reply;
    Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        int served = 0;
        while (request.Wait(kHangGuardMilliseconds) && served < 2) {
            ++served;
            reply.Set();
        }
        return served;
    }));
    // The worker is still waiting for its first request here, so a second start must be refused.
    EXPECT_FALSE(worker.Start([] { return 0; }));
    for (int i = 0; i < 2; ++i) {
        request.Set();
        EXPECT_TRUE(reply.Wait(kHangGuardMilliseconds)) << i;
    }
    // The loop waits before it looks at served, so this third request is what wakes the worker and
    // lets it return 2.
    request.Set();
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.ExitCode(), 2);

    int64_t before = PerformanceCounter();
    EXPECT_FALSE(reply.Wait(20));
    EXPECT_GE(PerformanceCounter() - before, 200);  // 20 ms in units of 0.1 ms
}

// The count's unit against the standard clock read around it, however long the host takes.
TEST(Clock, CountsTenthsOfAMillisecond) {
    const auto start = std::chrono::steady_clock::now();
    int64_t before = PerformanceCounter();
    SleepMilliseconds(5);
    int64_t elapsed = PerformanceCounter() - before;
    const auto around = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(elapsed, 50);
    // Both divisions round down, so the count may be one ahead: 5060 microseconds give 50, yet the
    // counter may have crossed 51 ticks.
    EXPECT_LE(elapsed, around.count() / 100 + 1);
}

}  // namespace
