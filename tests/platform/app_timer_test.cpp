/*
 * Checks a timer's two clocks: absolute time follows the counter throughout, while application
 * time can be stopped, stepped and reset. The first test moves the counter by hand, so its sums
 * are exact; the second reads the real one.
 */
#include "platform/app_timer.h"

#include <gtest/gtest.h>

namespace {

TEST(AppTimer, StopsStartsAndAdvancesApplicationTimeWhileAbsoluteTimeRunsOn) {
    int64_t now = 50000;  // counter units of 0.1 ms
    AppTimer timer([&] { return now; }, 10000);
    EXPECT_FLOAT_EQ(timer.AbsoluteTime(), 5.0f);
    EXPECT_FLOAT_EQ(timer.AppTime(), 0.0f);
    now += 20000;
    EXPECT_FLOAT_EQ(timer.AppTime(), 2.0f);

    timer.Stop();
    now += 30000;
    EXPECT_TRUE(timer.IsStopped());
    EXPECT_FLOAT_EQ(timer.AppTime(), 2.0f) << "stopped";
    EXPECT_FLOAT_EQ(timer.AbsoluteTime(), 10.0f) << "absolute time does not stop";
    // Each step adds 0.1 s to the stopped 2.0; the 3 s that passed on the counter stay out, so one
    // second after Start gives 3.2.
    timer.Advance();
    timer.Advance();
    EXPECT_FLOAT_EQ(timer.AppTime(), 2.2f);
    timer.Stop();
    EXPECT_FLOAT_EQ(timer.AppTime(), 2.2f) << "a second stop changes nothing";

    timer.Start();
    now += 10000;
    EXPECT_FLOAT_EQ(timer.AppTime(), 3.2f) << "the stopped time does not count";
    timer.Advance();
    EXPECT_FLOAT_EQ(timer.AppTime(), 3.2f) << "advancing only moves a stopped timer";
    timer.Reset();
    EXPECT_FLOAT_EQ(timer.AppTime(), 0.0f);
}

TEST(AppTimer, RunsOnThePerformanceCounter) {
    AppTimer timer;
    float start = timer.AbsoluteTime();
    EXPECT_GT(start, 0.0f);
    EXPECT_GE(timer.AppTime(), 0.0f);
}

}  // namespace
