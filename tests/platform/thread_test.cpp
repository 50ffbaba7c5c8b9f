#include "platform/clock.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

namespace {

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
        while (request.Wait(2000) && served < 2) {
            ++served;
            reply.Set();
        }
        return served;
    }));
    EXPECT_FALSE(worker.Start([] { return 0; }));
    for (int i = 0; i < 2; ++i) {
        request.Set();
        EXPECT_TRUE(reply.Wait(2000)) << i;
    }
    request.Set();
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.ExitCode(), 2);

    int64_t before = PerformanceCounter();
    EXPECT_FALSE(reply.Wait(20));
    EXPECT_GE(PerformanceCounter() - before, 200);  // 20 ms in units of 0.1 ms
}

TEST(Clock, CountsTenthsOfAMillisecond) {
    int64_t before = PerformanceCounter();
    SleepMilliseconds(5);
    int64_t elapsed = PerformanceCounter() - before;
    EXPECT_GE(elapsed, 50);
    EXPECT_LT(elapsed, 5 * kPerformanceCounterFrequency);
}

}  // namespace
