/*
 * Checks the rotation screen from its registers to its texture. A rig writes registers, names, a
 * character and two rotation parameter tables, then runs frames. Update decodes the registers and
 * computes a coordinate for each dot, and PrepareFrame draws when a redraw is requested. Each
 * coordinate points to the parameter set it came from, or to null for a transparent dot, so the
 * tests can check the choice of set apart from the drawn texel. The last test feeds random
 * contents through the same path.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/vdp2/rotation_table.h"
#include "tests/vdp2/screen_rig.h"
#include "tests/xorshift.h"
#include "vdp2/rbg0_screen.h"
#include "vdp2/vdp2.h"

namespace {

using namespace Vdp2Register;

constexpr uint32_t kTable = 0x40000;  // RPTAU 2, RPTAL 0
constexpr uint32_t kNames = 0x10000;  // map register value 8 with 1-word 8 x 8 names (0x2000 bytes a plane)

// The rotation screen; a frame is one refresh plus the main loop's preparation.
class RotationRig : public ScreenRig<Rbg0Screen> {
public:
    explicit RotationRig(int32_t width = 320, int32_t height = 224) : ScreenRig(width, height) {}

    // 1-word 8 x 8 names of 256 colours at kNames in every plane of both sets, the table at
    // kTable, set A only, priority 1. Character 1 is all colour 5, and every name is 1.
    void ShowCells(const RotationTableValues& a = {}, const RotationTableValues& b = {}) {
        // With default tables each dot maps to itself, so a test sees only the effect of the
        // values it changes.
        Write(PRIR, 1);
        Write(BGON, 0x10);
        Write(CHCTLB, 0x1000);
        Write(PNCR, 0x8000);
        // Each map register holds two planes, one per byte, so 0x0808 points both at 8 * 0x2000 =
        // 0x10000.
        for (uint32_t r = MPABRA; r <= MPOPRB; r += 2) Write(r, 0x0808);
        Write(RPTAU, 2);
        for (uint32_t i = 0; i < 64; ++i) vdp2.WriteVram(32 + i, 5, 0);
        for (uint32_t i = 0; i < 0x2000; i += 2) vdp2.WriteVram(kNames + i, 1, 1);
        // Set straight in the cache and not through colour RAM, so 0x8005 in the texture can be
        // traced back to code 5.
        vdp2.colorCache[5] = 0x8005;
        WriteRotationTable(vdp2, kTable, a);
        WriteRotationTable(vdp2, kTable + 0x80, b);
    }

    void Frame() {
        // Update must come first: it computes the coordinates and sets the request that
        // PrepareFrame answers. After new parameters it leaves the texture undrawn, so one call
        // alone would not show the picture.
        screen.Update();
        if (screen.IsRedrawRequested()) screen.PrepareFrame();
    }

    const RotationCoord& Coord(int x, int y) const { return screen.CoordinateLine(y)[x]; }
};

TEST(Rbg0Screen, PriorityZeroDecodesNothingAndR0onClearSwitchesOff) {
    RotationRig rig;
    rig.ShowCells();
    rig.Write(PRIR, 0);
    rig.Frame();
    EXPECT_FALSE(rig.screen.on);
    EXPECT_EQ(rig.screen.Sampler(), nullptr) << "priority 0 ends the decode before anything else";
    // This is the value from before any decode, so it shows that the table registers were not even
    // looked at.
    EXPECT_EQ(rig.screen.tableStart, 0xFFFFFFFFu);
    rig.Write(PRIR, 3);
    rig.Write(BGON, 0);
    rig.Frame();
    EXPECT_FALSE(rig.screen.on) << "R0ON clear: off whatever the priority";
    rig.Write(BGON, 0x10);
    rig.Frame();
    EXPECT_TRUE(rig.screen.on);
    EXPECT_EQ(rig.Texel(0, 0), 0x8005);
}

TEST(Rbg0Screen, TableAddressFromRptauAndRptal) {
    const struct {
        uint16_t upper, lower;
        uint32_t start;
    } cases[] = {
        {2, 0x0000, 0x40000}, {2, 0x0041, 0x40000}, {2, 0x0002, 0x40004},
        {0, 0x003E, 0x7C},    {7, 0xFF80, 0xFFF00},
    };
    for (const auto& c : cases) {
        RotationRig rig;
        rig.ShowCells();
        rig.Write(RPTAU, c.upper);
        rig.Write(RPTAL, c.lower);
        rig.Frame();
        EXPECT_EQ(rig.screen.tableStart, c.start) << std::hex << c.upper << " " << c.lower;
        // Set B starts 0x80 after set A, so the range of 0xE0 bytes covers both tables, and a
        // write into either is noticed.
        EXPECT_EQ(rig.screen.tableEnd, c.start + 0xE0);
    }
}

TEST(Rbg0Screen, FirstRenderAfterNewParametersIsSkippedAndTheFramePreparationDraws) {
    RotationRig rig;
    rig.ShowCells();
    rig.screen.Update();
    EXPECT_EQ(rig.Texel(0, 0), 0) << "the render after the recompute only marks the parameters valid";
    EXPECT_TRUE(rig.screen.IsRedrawRequested());
    EXPECT_TRUE(rig.screen.parametersValid);
    rig.screen.PrepareFrame();
    EXPECT_EQ(rig.Texel(0, 0), 0x8005);
    EXPECT_FALSE(rig.screen.IsRedrawRequested());
    EXPECT_EQ(rig.screen.dirty, 0);

    rig.screen.SetSize(320, 224, 640, 448);
    rig.screen.Update();
    EXPECT_TRUE(rig.screen.IsRedrawRequested()) << "a new size computes the coordinates again";
    EXPECT_EQ(rig.Texel(0, 0), 0) << "the new texture is drawn one frame later";
    rig.screen.PrepareFrame();
    EXPECT_EQ(rig.Texel(0, 0), 0x8005);
}

TEST(Rbg0Screen, HiResAndDoubleHeightComputeAtHalfSize) {
    RotationRig rig(704, 480);
    rig.ShowCells();
    rig.Frame();
    EXPECT_EQ(rig.screen.vdp2Width, 352);
    EXPECT_EQ(rig.screen.vdp2Height, 240);
    // Halved coordinates need doubled texels. The quad puts 704 texels on 1408 pixels, two pixels
    // each, so the 352 computed dots fill the visible 704.
    EXPECT_EQ(rig.Vertex(2).x, 2 * 704.0f) << "the quad spans twice the output size";
    EXPECT_EQ(rig.Vertex(2).y, 2 * 480.0f);
    EXPECT_FLOAT_EQ(rig.Vertex(2).u, 704.0f / float(rig.screen.textureWidth));
    EXPECT_FLOAT_EQ(rig.Vertex(2).v, 480.0f / float(rig.screen.textureHeight));
    EXPECT_EQ(rig.Coord(351, 239).x, 351);
    EXPECT_EQ(rig.Texel(351, 239), 0x8005);
}

TEST(Rbg0Screen, VramWritesByRange) {
    RotationTableValues a;
    a.kast = 0x8000;
    RotationRig rig;
    rig.ShowCells(a);
    rig.Write(KTCTL, 0x0001);  // set A: 2-word coefficients at VRAM 0x8000 x 4
    // Entry 0 is 1.0 in 16.16 fixed point.
    rig.vdp2.WriteVram(0x20000, 0x00010000, 2);
    rig.Frame();
    ASSERT_TRUE(rig.screen.parametersValid);
    // 0x8000 entries of 4 bytes put the table's start at 0x20000.
    EXPECT_EQ(rig.screen.coefficientRangeA.start, 0x20000u);
    EXPECT_EQ(rig.screen.coefficientRangeA.end, 0x40000u);

    rig.vdp2.WriteVram(0x50000, 1, 1);
    EXPECT_TRUE(rig.screen.parametersValid) << "unrelated write";
    EXPECT_EQ(rig.screen.dirty, 0);
    // A changed name alters the picture but not the mapping, so the screen becomes dirty while the
    // coordinates stay valid.
    rig.vdp2.WriteVram(kNames + 0x100, 2, 1);
    EXPECT_EQ(rig.screen.dirty, 1) << "a name of set A's plane A";
    EXPECT_TRUE(rig.screen.parametersValid);
    rig.vdp2.WriteVram(0x20008, 0x00020000, 2);
    EXPECT_FALSE(rig.screen.parametersValid) << "a used coefficient table, the screen already dirty";
    // The coefficient write makes the parameters invalid without asking for a recompute, unlike
    // the table write further down, which sets the request.
    EXPECT_FALSE(rig.screen.recomputeRequested);
    // A frame is needed to make the parameters valid again, because writes are ignored until then.
    rig.Frame();
    rig.vdp2.WriteVram(kTable + 0x4C, 2, 1);
    EXPECT_FALSE(rig.screen.parametersValid);
    EXPECT_TRUE(rig.screen.recomputeRequested) << "a write into the parameter table";
    rig.vdp2.WriteVram(kTable + 0x4E, 3, 1);
    EXPECT_TRUE(rig.screen.recomputeRequested) << "writes are ignored while the parameters are not valid";
}

TEST(Rbg0Screen, CoefficientsScaleEachLineAndMarkDotsTransparent) {
    RotationRig rig;
    RotationTableValues a;
    a.deltaKast = 1;  // one entry per line
    a.kast = 0x8000;
    rig.ShowCells(a);
    rig.Write(KTCTL, 0x0001);
    for (uint32_t y = 0; y < 224; ++y) rig.vdp2.WriteVram(0x20000 + 4 * y, y == 7 ? 0x80000000u : (y % 4) << 16, 2);
    rig.Frame();
    EXPECT_EQ(rig.Coord(10, 2).x, 20) << "line 2 scales by 2";
    EXPECT_EQ(rig.Coord(10, 2).y, 4);
    EXPECT_EQ(rig.Coord(10, 3).x, 30);
    EXPECT_EQ(rig.Coord(10, 7).parameters, nullptr) << "bit 31: transparent";
    EXPECT_EQ(rig.Texel(10, 7), 0);
    EXPECT_EQ(rig.Texel(10, 6), 0x8005);
}

TEST(Rbg0Screen, ParameterModesAndFallback) {
    RotationTableValues a, b;
    // Set B moves x by 100 and scales it by 2, so dot 3 lands on 100 + 3 * 2 = 106, a place set A
    // does not reach here. A coefficient replaces the table's scale: an entry of 3.0 gives 100 + 9
    // = 109.
    b.mx = 100;
    b.kx = 2;
    struct Case {
        // Bit 0 of ktctl turns on the coefficients of set A and bit 8 those of set B.
        uint16_t rpmd, ktctl;
        uint32_t entryA, entryB;
        bool usesCoefficientGenerator;
        int expected;  // 0 transparent, 'A' or 'B'
        int32_t x;     // coordinate of dot (3, 0)
        const char* why;
    };
    const Case cases[] = {
        {0, 0x0000, 0, 0, false, 'A', 3, "RPMD 0: set A"},
        {1, 0x0000, 0, 0, false, 'B', 106, "RPMD 1: set B at its table scaling"},
        {1, 0x0100, 0, 0x00030000, true, 'B', 109, "RPMD 1 with B's coefficients"},
        {2, 0x0101, 0x80000000, 0x00010000, true, 'B', 103, "A transparent: B's coefficient"},
        {2, 0x0101, 0x80000000, 0x80000000, true, 0, 0, "both transparent"},
        {2, 0x0001, 0x80000000, 0, true, 'B', 106, "B without coefficients: its table scaling"},
        {2, 0x0001, 0x00020000, 0, true, 'A', 6, "A usable"},
    };
    for (const Case& c : cases) {
        RotationRig rig;
        RotationTableValues tableB = b;
        // Entry 0x100 of 4 bytes each is at 0x400, away from set A's entry at 0, so the two sets
        // can be given different coefficients.
        tableB.kast = 0x100;
        rig.ShowCells(a, tableB);
        rig.Write(RPMD, c.rpmd);
        rig.Write(KTCTL, c.ktctl);
        rig.vdp2.WriteVram(0, c.entryA, 2);
        rig.vdp2.WriteVram(0x400, c.entryB, 2);
        rig.Frame();
        const RotationCoord& coord = rig.Coord(3, 0);
        const RotationParameters* expected = c.expected == 'A' ? &rig.screen.setA : c.expected == 'B' ? &rig.screen.setB : nullptr;
        EXPECT_EQ(coord.parameters, expected) << c.why;
        // A transparent dot has no set, so its x is not compared.
        if (expected) EXPECT_EQ(coord.x, c.x) << c.why;
        // The range stays at 0xFFFFFFFF unless set B's own coefficients are on. In the RPMD 2
        // cases with ktctl 0x0001, set B takes part without reading any.
        EXPECT_EQ(rig.screen.coefficientRangeB.start != 0xFFFFFFFFu, c.usesCoefficientGenerator && (c.ktctl & 0x100))
            << c.why;
    }
}

TEST(Rbg0Screen, ParameterWindowChoosesTheSetPerDot) {
    // With no window enabled the choice still follows window 0, so 0x0000 and 0x0002 expect the
    // same result. 0x0008 selects window 1.
    for (uint16_t wctld : {0x0000, 0x0002, 0x0008}) {
        RotationRig rig;
        RotationTableValues b;
        // Set B is moved by 1000, so the x of a dot tells which set produced it.
        b.mx = 1000;
        rig.ShowCells({}, b);
        rig.Write(RPMD, 3);
        rig.Write(WCTLD, wctld);
        // Window 0: dots 20-99 of lines 11-49; window 1: dots 200-249 of every line.
        rig.Write(WPSX0, 40), rig.Write(WPEX0, 200), rig.Write(WPSY0, 10), rig.Write(WPEY0, 50);
        rig.Write(WPSX1, 400), rig.Write(WPEX1, 500), rig.Write(WPSY1, 0), rig.Write(WPEY1, 1000);
        // Turns the window registers into the per-line entries the screen reads, so it has to run
        // after the register writes and before the frame.
        rig.vdp2.UpdateLineWindows();
        rig.Frame();
        const bool isWindow1 = wctld == 0x0008;
        const int inside = isWindow1 ? 220 : 50, outside = isWindow1 ? 50 : 220;
        EXPECT_EQ(rig.Coord(inside, 20).parameters, &rig.screen.setA) << wctld;
        EXPECT_EQ(rig.Coord(outside, 20).parameters, &rig.screen.setB) << wctld;
        EXPECT_EQ(rig.Coord(outside, 20).x, outside + 1000) << wctld;
        EXPECT_EQ(rig.Coord(isWindow1 ? 199 : 19, 20).parameters, &rig.screen.setB) << "the dot before the start is outside, " << wctld;
    }
}

TEST(Rbg0Screen, DisplayWindowsChooseTheDrawnRuns) {
    struct Case {
        uint16_t wctlc;
        int x, y;
        bool isDrawn;
        const char* why;
    };
    // Bit 1 enables window 0 and bit 0 chooses its area, 1 for inside and 0 for outside; bits 3
    // and 2 do the same for window 1. With 0x000F, dot 220 is inside window 1 but outside window 0
    // and is not drawn.
    const Case cases[] = {
        {0x0003, 50, 20, true, "window 0, area 1: inside drawn"},
        {0x0003, 10, 20, false, "outside not"},
        {0x0003, 50, 60, false, "a line whose window entry is disabled shows nothing"},
        {0x0002, 50, 20, false, "area 0: inside not drawn"},
        {0x0002, 10, 20, true, "area 0: outside drawn"},
        {0x0002, 50, 60, true, "area 0: a disabled line is drawn whole"},
        {0x000C, 220, 20, true, "window 1 alone, area 1"},
        {0x000F, 220, 20, false, "both: window 0 alone decides"},
        {0x000F, 50, 20, true, "both: window 0's span"},
    };
    for (const Case& c : cases) {
        RotationRig rig;
        rig.ShowCells();
        rig.Write(WCTLC, c.wctlc);
        rig.Write(WPSX0, 40), rig.Write(WPEX0, 200), rig.Write(WPSY0, 10), rig.Write(WPEY0, 50);
        rig.Write(WPSX1, 400), rig.Write(WPEX1, 500), rig.Write(WPSY1, 0), rig.Write(WPEY1, 1000);
        rig.vdp2.UpdateLineWindows();
        rig.Frame();
        EXPECT_EQ(rig.Texel(c.x, c.y), c.isDrawn ? 0x8005 : 0) << c.why;
    }
}

TEST(Rbg0Screen, SamplerFollowsTheFormatRegisters) {
    RotationRig rig;
    rig.ShowCells();
    rig.Frame();
    const RotationSampler* cells = rig.screen.Sampler();
    rig.Frame();
    EXPECT_EQ(rig.screen.Sampler(), cells) << "same key, same sampler";
    EXPECT_EQ(rig.Texel(0, 0), 0x8005);
    // A 256-colour bitmap at VRAM 0: its byte 32 is character 1's first dot.
    rig.Write(CHCTLB, 0x1200);
    rig.Frame();
    EXPECT_TRUE(rig.screen.bitmap);
    EXPECT_EQ(rig.screen.setA.wrapWidth, 512);
    EXPECT_EQ(rig.screen.setA.wrapHeight, 256);
    EXPECT_EQ(rig.Texel(0, 0), 0) << "bitmap byte 0 is code 0";
    EXPECT_EQ(rig.Texel(32, 0), 0x8005);
}

// Random parameter tables, coefficients, map contents and format registers: the screen
// renders every one without a fault, and every coordinate names a set of the screen or none.
// Run under the sanitizers this also proves that no read leaves VRAM or colour RAM.
TEST(Rbg0Screen, RandomTablesRenderSafely) {
    // The seed is fixed, so a failing round comes back the same on the next run.
    XorShift32 random{0x2545F491u};
    const uint32_t registers[] = {CHCTLB, BMPNB, PNCR, PLSZ, MPOFR, RPMD, KTCTL, KTAOF, RPTAU, RPTAL,
                                  WCTLC,  WCTLD, CRAOFB, MPABRA, MPCDRA, MPEFRA, MPGHRA, MPABRB, MPOPRB, RAMCTL};
    int roundsShown = 0;
    for (int round = 0; round < 24; ++round) {
        // Rounds 5, 11, 17 and 23 use the size whose coordinates are computed at half width and
        // height.
        const bool isLarge = round % 6 == 5;
        RotationRig rig(isLarge ? 704 : 320, isLarge ? 480 : 224);
        for (uint32_t i = 0; i < Vdp2::kVramSize; i += 4) rig.vdp2.WriteVram(i, random(), 2);
        for (uint32_t i = 0; i < 0x1000; i += 2) rig.vdp2.WriteCram(i, random() & 0xFFFF, 1);
        rig.Write(PRIR, 1);
        // Bit 4 keeps the screen on in every round, while bit 12 is left to chance.
        rig.Write(BGON, uint16_t(0x10 | (random() & 0x1000)));
        for (uint32_t r : registers) rig.Write(r, uint16_t(random()));
        // Mostly the four modes; RPMD values above 3 in a few rounds.
        if (round % 8 != 7) rig.Write(RPMD, uint16_t(random() & 3));
        // Screen-over 0 (the map repeats) in half the rounds, so those show dots.
        if (round % 2 == 0) rig.Write(PLSZ, uint16_t(random() & 0x3300));
        rig.vdp2.UpdateLineWindows();
        for (int frame = 0; frame < 3; ++frame) {
            rig.Frame();
            // The mask gives an even offset of at most 0xDE, so the word stays inside the 0xE0
            // bytes of the tables. The write comes after the second frame and leaves the third to
            // deal with changed parameters.
            if (frame == 1) rig.vdp2.WriteVram(rig.screen.tableStart + (random() & 0xDE), random() & 0xFFFF, 1);
        }
        const int32_t w = rig.screen.vdp2Width, h = rig.screen.vdp2Height;
        int foreign = 0, shown = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const RotationParameters* p = rig.Coord(x, y).parameters;
                // Counts dots whose set pointer is neither null nor one of the two sets of this
                // screen, adding 1 for each.
                foreign += p && p != &rig.screen.setA && p != &rig.screen.setB;
                shown += p != nullptr;
            }
        EXPECT_EQ(foreign, 0) << "round " << round;
        roundsShown += shown > 0;
    }
    // Guards against an empty pass: if nearly every round gave only transparent dots, the check
    // above would hold without testing anything.
    EXPECT_GT(roundsShown, 6) << "most rounds map some dots";
}

}  // namespace
