// The command table walk and the frame change: jump modes, the one return address, the
// command limit, the frame's commands, the end interrupt and EDSR, and when the built lists
// are shown.
#include "tests/vdp1/vdp1_rig.h"

namespace {

using Walker = Vdp1Rig;

// A direct-colour polygon at x = n, so the order of quads tells which commands ran.
CommandEntry Marker(int n, uint16_t ctrl = 0) {
    return {.ctrl = uint16_t(ctrl | kPolygon), .colr = 0x801F, .xa = int16_t(n), .xb = int16_t(n + 1),
            .xc = int16_t(n + 1), .yc = 1, .xd = int16_t(n), .yd = 1};
}
constexpr uint16_t kJump = 0x1000, kCall = 0x2000, kReturn = 0x3000, kSkip = 0x4000;

std::vector<int> MarkersRun(const Vdp1Renderer::QuadList& quads) {
    std::vector<int> order;
    for (const SpriteQuad& quad : quads) order.push_back(int(quad.vertices[0].x));
    return order;
}

TEST_F(Walker, JumpModesFollowLinkAndOneReturnAddress) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, CommandEntry>> entries;
        std::vector<int> expected;
    };
    auto link = [](CommandEntry e, uint32_t address) { e.link = uint16_t(address / 8); return e; };
    const Case cases[] = {
        {"next", {{0x00, Marker(1)}, {0x20, Marker(2)}, {0x40, {.ctrl = kEnd}}}, {1, 2}},
        {"jump", {{0x00, link(Marker(1, kJump), 0x100)}, {0x20, Marker(9)}, {0x100, Marker(2)}, {0x120, {.ctrl = kEnd}}},
         {1, 2}},
        {"call and return",
         {{0x00, link(Marker(1, kCall), 0x100)}, {0x20, Marker(3)}, {0x40, {.ctrl = kEnd}},
          {0x100, Marker(2, kReturn)}},
         {1, 2, 3}},
        // A second call overwrites the one return address.
        {"nested call",
         {{0x00, link(Marker(1, kCall), 0x100)}, {0x20, {.ctrl = kEnd}}, {0x100, link(Marker(2, kCall), 0x200)},
          {0x120, link(Marker(4, kJump), 0x20)}, {0x200, Marker(3, kReturn)}},
         {1, 2, 3, 4}},
        // Return before any call goes to VRAM 0, which now holds the end.
        {"return first", {{0x00, {.ctrl = kEnd}}}, {}},
        {"skipped jump", {{0x00, link(Marker(9, kSkip | kJump), 0x100)}, {0x20, Marker(8)}, {0x100, Marker(2)}, {0x120, {.ctrl = kEnd}}},
         {2}},
        {"skipped next", {{0x00, Marker(9, kSkip)}, {0x20, Marker(2)}, {0x40, {.ctrl = kEnd}}}, {2}},
        // 0xFFFF at VRAM 0 starts the table at 0x20.
        {"start at 0x20", {{0x00, {.ctrl = 0xFFFF}}, {0x20, Marker(5)}, {0x40, Marker(6)}, {0x60, {.ctrl = kEnd}}},
         {5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vdp1.Reset();
        for (const auto& [address, entry] : c.entries) Write(address, entry);
        Plot();
        EXPECT_EQ(MarkersRun(Built()), c.expected);
        EXPECT_FALSE(renderer.isOverflow);
    }
}

TEST_F(Walker, CommandLimitEndsALoopingOrLongTable) {
    // 2,000 commands and an end finish normally; 2,001 overflow after running the last.
    for (int count : {2000, 2001}) {
        SCOPED_TRACE(count);
        vdp1.Reset();
        for (int i = 0; i < count; ++i) Write(uint32_t(i) * 0x20, Marker(i % 300));
        Write(uint32_t(count) * 0x20, {.ctrl = kEnd});
        endInterrupts = 0;
        Plot();
        EXPECT_EQ(renderer.isOverflow, count > 2000);
        EXPECT_EQ(Built().size(), size_t(count));
        EXPECT_EQ(endInterrupts, 1);
        EXPECT_EQ(vdp1.EDSR & 2, 2);
    }
    // A table that jumps to itself ends at the limit too.
    vdp1.Reset();
    Write(0, Marker(1, kJump));
    Plot();
    EXPECT_TRUE(renderer.isOverflow);
    EXPECT_EQ(renderer.commandCount, 2001);
}

// However many plots a program asks for in one frame, the walks stop at the frame's
// commands: a plot starts only while a whole walk still fits, a request past that is held
// (once) and runs at the frame change.
TEST_F(Walker, PlotRequestsPastTheFrameCommandsWaitForTheFrameChange) {
    constexpr int kWalk = Vdp1Renderer::kCommandLimit + 1;
    static_assert(Vdp1Renderer::kFrameCommandBudget == 4 * kWalk);
    const struct {
        const char* name;
        int markers;  // before the end, or 1 that jumps to itself
        bool jumpsToItself;
        int plotsRun;
        int walkedInTheFrame;
        int walkedAtTheChange;  // by the held request, 0 with none held
    } cases[] = {
        {"jumps to itself", 1, true, 4, 4 * kWalk, kWalk},
        {"2,000 commands and an end", 2000, false, 4, 8000, 2000},
        {"one command and an end", 1, false, 1000, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vdp1.Reset();
        FrameChange();
        for (int i = 0; i < c.markers; ++i) Write(uint32_t(i) * 0x20, Marker(i % 300, c.jumpsToItself ? kJump : 0));
        if (!c.jumpsToItself) Write(uint32_t(c.markers) * 0x20, {.ctrl = kEnd});
        endInterrupts = 0;
        for (int request = 0; request < 1000; ++request) Plot();
        EXPECT_EQ(endInterrupts, c.plotsRun);
        EXPECT_EQ(renderer.CommandsWalkedThisFrame(), c.walkedInTheFrame);
        EXPECT_LE(renderer.CommandsWalkedThisFrame(), Vdp1Renderer::kFrameCommandBudget);
        EXPECT_EQ(renderer.IsPlotHeld(), c.walkedAtTheChange != 0);
        FrameChange();
        EXPECT_EQ(endInterrupts, c.plotsRun + (c.walkedAtTheChange != 0 ? 1 : 0));
        EXPECT_EQ(renderer.CommandsWalkedThisFrame(), c.walkedAtTheChange);
        EXPECT_FALSE(renderer.IsPlotHeld());
    }
}

// The held request walks the table as it is at the frame change, and that change's swap shows
// its lists, as if it had run in the frame it was made in; a program polling EDSR sees the
// end only then. A reset drops a held request.
TEST_F(Walker, AHeldPlotIsShownByTheFrameChangeItRunsAt) {
    Write(0, Marker(1, kJump));
    for (int request = 0; request < 5; ++request) Plot();
    ASSERT_TRUE(renderer.IsPlotHeld());
    WriteTable({Marker(7)});
    vdp1.EDSR = 0;
    Plot();
    EXPECT_EQ(vdp1.EDSR, 0);
    const int plots = endInterrupts;
    vdp1.WriteRegister(0x02, 3, 1);
    EXPECT_TRUE(FrameChange());
    EXPECT_EQ(endInterrupts, plots + 1);
    EXPECT_EQ(MarkersRun(renderer.displayedLists[0]), std::vector<int>{7});
    EXPECT_EQ(vdp1.EDSR, 1) << "the end bit, shifted by the frame change";

    Write(0, Marker(1, kJump));
    for (int request = 0; request < 5; ++request) Plot();
    ASSERT_TRUE(renderer.IsPlotHeld());
    vdp1.Reset();
    EXPECT_FALSE(renderer.IsPlotHeld());
    const int beforeChange = endInterrupts;
    FrameChange();
    EXPECT_EQ(endInterrupts, beforeChange);
}

TEST_F(Walker, OverflowKeepsTheShownListsAndSkipsTheColourPass) {
    WriteTable({Marker(7)});
    PlotAndShow();
    ASSERT_EQ(MarkersRun(renderer.displayedLists[0]), std::vector<int>{7});

    vdp2.SetRegister(Vdp2Register::CCCTL, 0x40);
    vdp2.SetRegister(Vdp2Register::SPCTL, 0x3000);  // every direct-colour quad
    vdp2.SetRegister(Vdp2Register::CCRSA, 31);
    vdp1.Reset();
    Write(0, Marker(1, kJump));
    PlotAndShow();
    EXPECT_EQ(MarkersRun(renderer.displayedLists[0]), std::vector<int>{7});
    EXPECT_EQ(Built()[0].vertices[0].diffuse >> 24, 0xFFu);
}

TEST_F(Walker, FrameChangeByFbcrAndPtmr) {
    WriteTable({Marker(1)});
    // Manual change, written twice in two frames: two swaps; FBCR reads 0xFFFF after each.
    Plot();
    for (int frame = 0; frame < 2; ++frame) {
        vdp1.WriteRegister(0x02, 3, 1);
        renderer.OnFrameBufferControl();
        EXPECT_EQ(vdp1.ReadRegister(0x02, 1), 0xFFFFu);
        EXPECT_TRUE(renderer.ExecSwap()) << frame;
    }
    renderer.OnFrameBufferControl();
    EXPECT_FALSE(renderer.ExecSwap());

    // Manual erase while a swap is pending cancels it.
    renderer.isSwapPending = true;
    vdp1.WriteRegister(0x02, 2, 1);
    renderer.OnFrameBufferControl();
    EXPECT_EQ(renderer.state, Vdp1Renderer::kErase);
    EXPECT_FALSE(renderer.ExecSwap());
    EXPECT_EQ(renderer.state, Vdp1Renderer::kIdle);

    // PTMR 2: every frame swaps and walks the table again.
    vdp1.WriteRegister(0x04, 2, 1);
    EXPECT_TRUE(renderer.isAutomaticDrawing);
    const int before = endInterrupts;
    for (int frame = 0; frame < 3; ++frame) {
        renderer.OnFrameBufferControl();
        EXPECT_TRUE(renderer.ExecSwap());
    }
    EXPECT_EQ(endInterrupts, before + 3);
    EXPECT_EQ(renderer.displayedLists[0].size(), 1u);
    // One-cycle mode is automatic drawing too; manual change turns it off.
    vdp1.WriteRegister(0x02, 3, 1);
    renderer.OnFrameBufferControl();
    EXPECT_FALSE(renderer.isAutomaticDrawing);
    EXPECT_TRUE(renderer.ExecSwap());
    renderer.OnFrameBufferControl();
    EXPECT_FALSE(renderer.ExecSwap());
    vdp1.WriteRegister(0x02, 0, 1);
    renderer.OnFrameBufferControl();
    EXPECT_TRUE(renderer.isAutomaticDrawing);
}

// Each FBCR write is acted on at the next frame change, whatever value the register held:
// a first write of 0 after the reset (which leaves 0 there) turns one-cycle mode on, while
// the reset's own 0 is no write.
TEST_F(Walker, EveryFbcrWriteIsActedOnOnce) {
    struct Case {
        const char* name;
        bool isWritten;
        uint16_t value;
        bool isAutomatic, isSwapped;
    };
    const Case cases[] = {
        {"no write after the reset", false, 0, false, false},
        {"0, one-cycle mode", true, 0, true, true},
        {"1, nothing", true, 1, false, false},
        {"3, manual change", true, 3, false, true},
        {"0xFFFF, the value read back: manual change", true, 0xFFFF, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vdp1.Reset();
        renderer.isAutomaticDrawing = false;
        renderer.state = Vdp1Renderer::kIdle;
        if (c.isWritten) vdp1.WriteRegister(0x02, c.value, 1);
        EXPECT_EQ(vdp1.ChangeFrame(), c.isSwapped);
        EXPECT_EQ(renderer.isAutomaticDrawing, c.isAutomatic);
        EXPECT_EQ(vdp1.ReadRegister(0x02, 1), c.isWritten ? 0xFFFFu : 0u);
        // Acted on once: the next frame change sees no write.
        EXPECT_EQ(vdp1.ChangeFrame(), c.isAutomatic);
    }
}

// PTMR written back to 0 after 2 makes the walker idle, but leaves automatic drawing on: the
// frame changes go on swapping, without walking the table again.
TEST_F(Walker, PtmrBackToZeroStopsThePlotsButNotTheSwaps) {
    WriteTable({Marker(1)});
    Plot();
    const int plots = endInterrupts;
    vdp1.WriteRegister(0x04, 2, 1);
    EXPECT_EQ(renderer.state, Vdp1Renderer::kDraw);
    vdp1.WriteRegister(0x04, 0, 1);
    EXPECT_EQ(renderer.state, Vdp1Renderer::kIdle);
    EXPECT_TRUE(renderer.isAutomaticDrawing);
    // Each frame swaps the plot's list in and out again, and walks nothing.
    for (size_t shown : {1u, 0u}) {
        renderer.OnFrameBufferControl();
        EXPECT_TRUE(renderer.ExecSwap());
        EXPECT_EQ(renderer.displayedLists[0].size(), shown);
    }
    EXPECT_EQ(endInterrupts, plots) << "no plot with PTMR 0";

    // 2 again after the 0 is a change again: the next frame plots.
    vdp1.WriteRegister(0x04, 2, 1);
    EXPECT_EQ(renderer.state, Vdp1Renderer::kDraw);
    renderer.OnFrameBufferControl();
    EXPECT_TRUE(renderer.ExecSwap());
    EXPECT_EQ(endInterrupts, plots + 1);
}

TEST_F(Walker, EdsrShiftsAtTheFrameChange) {
    WriteTable({});
    for (int shift : {1, 0, 33}) {
        SCOPED_TRACE(shift);
        renderer.SetFrameOptions(0, shift);
        vdp1.EDSR = 0;
        PlotAndShow();
        EXPECT_EQ(vdp1.EDSR, shift % 32 == 1 ? 1 : 2);
    }
}

}  // namespace
