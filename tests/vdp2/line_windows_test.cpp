/*
 * Checks how the VDP2 turns its window registers, or a line table in VRAM, into one span per
 * display line for each of two windows. The tests write registers and VRAM first, then call
 * UpdateLineWindows, and only then read windowTables and windowChanged. The update raises a
 * changed flag but does not lower it, so a test that wants to see a later change clears the flag
 * itself in between.
 */
#include <gtest/gtest.h>

#include "recording_listener.h"
#include "vdp2/vdp2.h"

namespace {

namespace reg = Vdp2Register;

void Set(Vdp2& vdp2, uint32_t offset, uint16_t value) { vdp2.WriteRegister(offset, value, 1); }

// Window 0 as a fixed rectangle x 100-200, y 10-20.
void SetRectangle0(Vdp2& vdp2) {
    // LWTA0U is not written here, so each line takes its limits from the four position registers
    // rather than from a line table.
    Set(vdp2, reg::WCTLA, 0x0002);
    Set(vdp2, reg::WPSX0, 100);
    Set(vdp2, reg::WPEX0, 200);
    Set(vdp2, reg::WPSY0, 10);
    Set(vdp2, reg::WPEY0, 20);
}

TEST(LineWindows, FixedRectangleCoversTheLinesStrictlyBetweenItsLimits) {
    struct Case {
        uint16_t tvmd;
        int16_t start, end;
    };
    // At 320 dots the spans are stored halved, 100-200 becoming 50-100; at 640 dots they are
    // stored as written.
    for (const Case& c : {Case{0x0000, 50, 100}, Case{0x0002, 100, 200}}) {  // 320 and 640 dots
        Vdp2 vdp2;
        Set(vdp2, reg::TVMD, c.tvmd);
        SetRectangle0(vdp2);
        vdp2.UpdateLineWindows();
        ASSERT_EQ(vdp2.windowTables[0].size(), 224u);
        for (int line = 0; line < 224; ++line) {
            const bool isInside = line >= 11 && line <= 19;
            EXPECT_EQ(vdp2.windowTables[0][size_t(line)], (WindowLineSpan{isInside, c.start, c.end}))
                << "TVMD " << c.tvmd << " line " << line;
        }
        EXPECT_TRUE(vdp2.windowTables[1].empty());
        EXPECT_TRUE(vdp2.windowChanged[0]);
        EXPECT_FALSE(vdp2.windowChanged[1]);
    }
}

TEST(LineWindows, WhatPutsAWindowInUse) {
    struct Case {
        uint32_t offset;
        uint16_t value;
        bool window0, window1;
    };
    // RPMD value 3 puts window 0 in use with no WCTL bit set.
    const Case cases[] = {
        {reg::WCTLA, 0x0002, true, false},  {reg::WCTLB, 0x0200, true, false},
        {reg::WCTLC, 0x0008, false, true},  {reg::WCTLD, 0x0800, false, true},
        {reg::WCTLA, 0x0A0A, true, true},   {reg::WCTLB, 0x0101, false, false},  // area bits only
        {reg::RPMD, 0x0003, true, false},   {reg::RPMD, 0x0002, false, false},
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        Set(vdp2, c.offset, c.value);
        vdp2.UpdateLineWindows();
        EXPECT_EQ(!vdp2.windowTables[0].empty(), c.window0) << std::hex << c.offset << " = " << c.value;
        EXPECT_EQ(!vdp2.windowTables[1].empty(), c.window1) << std::hex << c.offset << " = " << c.value;
    }
}

TEST(LineWindows, ChangedFlagReportsMovedSpansAndLinesThatLeave) {
    struct Case {
        const char* what;
        uint32_t offset;
        uint16_t value;
        bool changed;
    };
    const Case cases[] = {
        {"same registers", reg::WPSX0, 100, false},
        {"start moves", reg::WPSX0, 102, true},
        {"end moves", reg::WPEX0, 210, true},
        {"growing downward only", reg::WPEY0, 30, false},
        {"growing upward only", reg::WPSY0, 5, false},
        {"shrinking from below", reg::WPEY0, 15, true},
        {"shrinking from above", reg::WPSY0, 12, true},
    };
    for (const Case& c : cases) {
        Vdp2 vdp2;
        SetRectangle0(vdp2);
        vdp2.UpdateLineWindows();
        // The first update fills an empty table and raises the flag, which would otherwise hide
        // the result of the second.
        vdp2.windowChanged[0] = false;
        Set(vdp2, c.offset, c.value);
        vdp2.UpdateLineWindows();
        EXPECT_EQ(vdp2.windowChanged[0], c.changed) << c.what;
    }
}

TEST(LineWindows, LineTableGivesEachLineItsSpan) {
    Vdp2 vdp2;
    // Window 0's table at 0x40000 + 0x100 (LWTA0U bits 2-0 = 2, LWTA0L = 0x0080).
    const uint32_t base = 0x40100;
    Set(vdp2, reg::WCTLA, 0x0002);
    // Bit 15 turns the line table on. The low bits count steps of 0x20000, so 2 gives 0x40000, and
    // LWTA0L is doubled to add 0x100.
    Set(vdp2, reg::LWTA0U, 0x8002);
    Set(vdp2, reg::LWTA0L, 0x0081);  // bit 0 is not part of the address
    struct Line {
        int16_t start, end;
        WindowLineSpan expected;
    };
    // A line is inside only when its start is below its end. Halving rounds down, so 31 becomes
    // 15, and the lines outside hold 0-0 because they had no earlier span to keep.
    const Line lines[] = {
        {40, 40, {false, 0, 0}},   // empty: outside the window
        {10, 31, {true, 5, 15}},
        {-20, 10, {true, -10, 5}},  // arithmetic halving
        {50, 20, {false, 0, 0}},
    };
    for (size_t i = 0; i < std::size(lines); ++i) {
        vdp2.WriteVram(base + 4 * uint32_t(i), uint16_t(lines[i].start), 1);
        vdp2.WriteVram(base + 4 * uint32_t(i) + 2, uint16_t(lines[i].end), 1);
    }
    vdp2.UpdateLineWindows();
    for (size_t i = 0; i < std::size(lines); ++i)
        EXPECT_EQ(vdp2.windowTables[0][i], lines[i].expected) << "line " << i;
    EXPECT_EQ(vdp2.windowTables[0][100], (WindowLineSpan{false, 0, 0})) << "a zero entry";
}

TEST(LineWindows, LineTableChangesAndWindowOneKeepsTheSpanOfALineItLeaves) {
    Vdp2 vdp2;
    Set(vdp2, reg::WCTLA, 0x0008);
    Set(vdp2, reg::LWTA1U, 0x8000);
    Set(vdp2, reg::LWTA1L, 0x0000);
    vdp2.WriteVram(0, 0x00100040, 2);  // line 0: 16-64
    vdp2.UpdateLineWindows();
    EXPECT_EQ(vdp2.windowTables[1][0], (WindowLineSpan{true, 8, 32}));
    vdp2.windowChanged[1] = false;
    vdp2.UpdateLineWindows();
    EXPECT_FALSE(vdp2.windowChanged[1]) << "nothing moved";
    // Start and end are both 64, so the line is empty; it keeps its old 8-32 instead of taking
    // 32-32.
    vdp2.WriteVram(0, 0x00400040, 2);  // line 0 leaves the window
    vdp2.UpdateLineWindows();
    EXPECT_TRUE(vdp2.windowChanged[1]);
    EXPECT_EQ(vdp2.windowTables[1][0], (WindowLineSpan{false, 8, 32}));
    vdp2.windowChanged[1] = false;
    vdp2.WriteVram(0, 0x00100040, 2);  // and comes back with the same span
    vdp2.UpdateLineWindows();
    EXPECT_FALSE(vdp2.windowChanged[1]) << "entering with the old span is no change";
    EXPECT_TRUE(vdp2.windowTables[1][0].enabled);
}

TEST(LineWindows, LineTableReadsWrapAtTheEndOfVram) {
    Vdp2 vdp2;
    Set(vdp2, reg::RPMD, 3);
    Set(vdp2, reg::LWTA0U, 0x8003);
    // 3 * 0x20000 + 2 * 0xFFFE = 0x7FFFC, and each entry takes four bytes.
    Set(vdp2, reg::LWTA0L, 0xFFFE);  // 0x7FFFC: line 0 is the last long, line 1 wraps to 0
    vdp2.WriteVram(0x7FFFC, 0x00000008, 2);
    vdp2.WriteVram(0x00000, 0x00020006, 2);
    vdp2.UpdateLineWindows();
    EXPECT_EQ(vdp2.windowTables[0][0], (WindowLineSpan{true, 0, 4}));
    EXPECT_EQ(vdp2.windowTables[0][1], (WindowLineSpan{true, 1, 3}));
}

TEST(LineWindows, TablesFollowTheDisplayHeightAndUnusedWindowsEmpty) {
    Vdp2 vdp2;
    SetRectangle0(vdp2);
    vdp2.UpdateLineWindows();
    vdp2.windowChanged[0] = false;
    // The rectangle's own lines keep their spans, so it is the new table size that raises the
    // flag.
    Set(vdp2, reg::TVMD, 0x0010);  // 240 lines
    vdp2.UpdateLineWindows();
    EXPECT_EQ(vdp2.windowTables[0].size(), 240u);
    EXPECT_TRUE(vdp2.windowChanged[0]);
    Set(vdp2, reg::WCTLA, 0);
    vdp2.UpdateLineWindows();
    EXPECT_TRUE(vdp2.windowTables[0].empty());
    EXPECT_TRUE(vdp2.windowChanged[0]) << "emptying a table leaves its flag";
}

TEST(LineWindows, ListenerIsAskedAtEveryFrameEndWhileAFlagStaysSet) {
    Vdp2 vdp2;
    RecordingListener listener(vdp2);
    vdp2.UpdateLineWindows();
    EXPECT_EQ(listener.windowsChanged, 0) << "no window, no flag";
    SetRectangle0(vdp2);
    vdp2.UpdateLineWindows();
    // Nothing moves in this second update, but the flag is still up from the first, so the
    // listener is called again.
    vdp2.UpdateLineWindows();
    EXPECT_EQ(listener.windowsChanged, 2);
    vdp2.windowChanged[0] = false;
    vdp2.UpdateLineWindows();
    EXPECT_EQ(listener.windowsChanged, 2);
}

}  // namespace
