#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <thread>

#include "bus/system_bus.h"
#include "sh2/debugger.h"
#include "sh2/sh2_processor.h"
#include "tests/process_status.h"

namespace {

class DebuggerTest : public ::testing::Test {
protected:
    DebuggerTest() { debugger.debugCpu = master.get(); }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> master = std::make_unique<Sh2Processor>(bus.get());
    std::unique_ptr<Sh2Processor> slave = std::make_unique<Sh2Processor>(bus.get());
    Sh2Debugger debugger;
};

TEST_F(DebuggerTest, RunsOnWithoutABreak) {
    debugger.breakpointsA.Add(0x06004000);
    EXPECT_EQ(RunSh2DebuggerHook(debugger, master.get(), 0x06004002), 0);
    EXPECT_EQ(RunSh2DebuggerHook(debugger, slave.get(), 0x06004000), 0);  // not the debug CPU
    EXPECT_EQ(RunSh2DebuggerHook(debugger, nullptr, 0x06004000), 0);
    EXPECT_FALSE(debugger.breakRequested);
}

// Every CPU the hook runs for keeps its last PCs, oldest first, the oldest falling out.
TEST_F(DebuggerTest, EachCpuKeepsItsLastPcsOldestFirst) {
    constexpr uint32_t kSteps = kSh2PcHistoryLength + 3;
    for (uint32_t i = 0; i < kSteps; ++i) RunSh2DebuggerHook(debugger, master.get(), 0x06004000 + 2 * i);
    RunSh2DebuggerHook(debugger, slave.get(), 0x06008000);
    ASSERT_EQ(master->pcHistory.size(), kSh2PcHistoryLength);
    for (uint32_t i = 0; i < kSh2PcHistoryLength; ++i)
        EXPECT_EQ(master->pcHistory[i], 0x06004000 + 2 * (kSteps - kSh2PcHistoryLength + i)) << i;
    EXPECT_EQ(slave->pcHistory, std::deque<uint32_t>{0x06008000});
}

TEST_F(DebuggerTest, ABreakpointWaitsForContinueAndKeepsStepping) {
    debugger.breakpointsA.Add(0x06004000);
    master->pcHistory = {0x06003FFC, 0x06003FFE};
    // The front end continues once the break has begun (its history dumped), however late
    // this thread gets there; a hook that went on without waiting has returned by then.
    std::atomic<bool> hasReturned{false};
    std::thread frontEnd([&] {
        EXPECT_TRUE(WaitUntil([this] { return debugger.breakRequested && !debugger.dumpHistory; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(hasReturned);
        debugger.continueRequested = true;
    });
    EXPECT_EQ(RunSh2DebuggerHook(debugger, master.get(), 0x06004000), 0);
    hasReturned = true;
    frontEnd.join();
    EXPECT_TRUE(debugger.breakRequested);  // the next instruction stops again
    EXPECT_FALSE(debugger.dumpHistory);
    EXPECT_FALSE(debugger.continueRequested);
    // The PC of the break joins the history after the history was printed.
    EXPECT_EQ(master->pcHistory, (std::deque<uint32_t>{0x06003FFC, 0x06003FFE, 0x06004000}));
}

}  // namespace
