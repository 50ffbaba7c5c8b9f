#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/vdp2/headless_device.h"
#include "tests/vdp2/rotation_table.h"
#include "vdp2/nbg_screens.h"
#include "vdp2/rbg0_screen.h"
#include "vdp2/vdp2.h"
#include "vdp2/vdp2_listener.h"

namespace {

using namespace Vdp2Register;

// NBG0 and RBG0 on one VDP2 at 320 x 224, told of its writes as the front end tells them;
// a frame is one refresh of each plus RBG0's preparation when it asks for it.
class Screens : public Vdp2Listener {
public:
    Screens() {
        for (ScrollScreen* screen : {static_cast<ScrollScreen*>(&nbg0), static_cast<ScrollScreen*>(&rbg0)}) {
            screen->InitDeviceObjects(&vdp2, headless.device);
            screen->SetSize(320, 224, 320, 224);
        }
        vdp2.listener = this;
    }
    ~Screens() override {
        vdp2.listener = nullptr;
        nbg0.ReleaseDeviceObjects();
        rbg0.ReleaseDeviceObjects();
    }

    void SetFrameWait(int32_t) override {}
    void SetCharPatternCheck(int32_t) override {}
    void WindowsChanged() override {
        nbg0.OnWindowsChanged();
        rbg0.OnWindowsChanged();
    }
    void VramWritten(uint32_t offset, uint32_t value, int size) override {
        if (nbg0.on) nbg0.OnVramWrite(offset, value, size);
        if (rbg0.on) rbg0.OnVramWrite(offset, value, size);
    }
    void CramWritten(uint32_t offset, uint32_t value, int size) override {
        nbg0.OnCramWrite(offset, value, size);
        rbg0.OnCramWrite(offset, value, size);
    }

    void Write(uint32_t offset, uint16_t value) { vdp2.WriteRegister(offset, value, 1); }
    void Frame() {
        nbg0.Update();
        rbg0.Update();
        if (rbg0.IsRedrawRequested()) rbg0.PrepareFrame();
    }
    uint16_t Texel(const ScrollScreen& screen, int x, int y) const {
        gfx::LockedRect locked;
        screen.Texture()->Lock(&locked);
        const uint16_t texel = static_cast<uint16_t*>(locked.bits)[y * locked.pitch / 2 + x];
        screen.Texture()->Unlock();
        return texel;
    }

    HeadlessDevice headless;
    Vdp2 vdp2;
    Nbg0Screen nbg0;
    Rbg0Screen rbg0;
};

// Colour n of colour RAM mode 1: a distinct opaque colour for every entry.
void WriteColors(Screens& s, std::initializer_list<uint32_t> entries) {
    for (uint32_t n : entries) s.vdp2.WriteCram(2 * n, 0x8000 | (n * 37 + 11) % 0x7FFF, 1);
}

// NBG0: 16-colour 8 x 8 cells of one-word names, plane A at 0x10000 (every plane the same).
// Every name is character 1, all of colour 1, except those of map row 1 (lines 8-15), which
// are character 2, all of colour 2.
void NbgCells(Screens& s) {
    s.Write(BGON, 1);
    s.Write(PRINA, 1);
    s.Write(ZMXIN0, 1);
    s.Write(ZMYIN0, 1);
    s.Write(PNCN0, 0x8000);
    s.Write(MPABN0, 0x0808);
    s.Write(MPCDN0, 0x0808);
    for (uint32_t i = 0; i < 32; ++i) s.vdp2.WriteVram(0x20 + i, 0x11, 0);
    for (uint32_t i = 0; i < 32; ++i) s.vdp2.WriteVram(0x40 + i, 0x22, 0);
    for (uint32_t name = 0; name < 64 * 64; ++name) s.vdp2.WriteVram(0x10000 + 2 * name, name / 64 == 1 ? 2 : 1, 1);
    s.Write(RAMCTL, 0x1000);
    WriteColors(s, {1, 2, 257});
}

// The same drawn outside window 0, which covers dots 50-99 of line 5.
void NbgCellsOutsideAWindow(Screens& s) {
    NbgCells(s);
    s.Write(WCTLA, 0x2);
    s.vdp2.windowTables[0].assign(224, {false, 0, 0});
    s.vdp2.windowTables[0][5] = {true, 50, 100};
}

// The same with vertical cell scroll on, moving lines 0-7 down by 8.
void NbgCellsCellScrolled(Screens& s) {
    NbgCells(s);
    s.Write(VCSTAU, 1);  // the table at 0x20000
    s.vdp2.WriteVram(0x20000, 8, 1);
    s.Write(SCRCTL, 1);
}

// NBG0: a 512 x 256 bitmap of 256 colours at 0; dot (0, 0) is 5, dot (1, 0) is 0, dot (0, 1)
// is 7 at 512 dots a row and 9 at 1,024.
void NbgBitmap(Screens& s) {
    s.Write(BGON, 1);
    s.Write(PRINA, 1);
    s.Write(ZMXIN0, 1);
    s.Write(ZMYIN0, 1);
    s.Write(CHCTLA, 0x0012);
    s.vdp2.WriteVram(0, 5, 0);
    s.vdp2.WriteVram(512, 7, 0);
    s.vdp2.WriteVram(1024, 9, 0);
    s.Write(RAMCTL, 0x1000);
    WriteColors(s, {0, 5, 7, 9, 261});
}

// RBG0: one-word 8 x 8 names of 256 colours at 0x10000 in every plane, parameter table at
// 0x40000, set A; character 1 is all colour 5 but for its first dot, 0. Set B reads its
// coefficients at 0x400, which make every dot transparent.
void RotationCellsWith(Screens& s, const RotationTableValues& a) {
    s.Write(PRIR, 1);
    s.Write(BGON, 0x10);
    s.Write(CHCTLB, 0x1000);
    s.Write(PNCR, 0x8000);
    for (uint32_t r = MPABRA; r <= MPOPRB; r += 2) s.Write(r, 0x0808);
    s.Write(RPTAU, 2);
    for (uint32_t i = 0; i < 64; ++i) s.vdp2.WriteVram(32 + i, i == 0 ? 0 : 5, 0);
    for (uint32_t i = 0; i < 0x2000; i += 2) s.vdp2.WriteVram(0x10000 + i, 1, 1);
    RotationTableValues b;
    b.kast = 0x100;
    WriteRotationTable(s.vdp2, 0x40000, a);
    WriteRotationTable(s.vdp2, 0x40080, b);
    s.vdp2.WriteVram(0x400, 0x80000000u, 2);
    s.Write(KTCTL, 0x0100);
    s.Write(RAMCTL, 0x1000);
    WriteColors(s, {0, 5, 261});
}

void RotationCells(Screens& s) { RotationCellsWith(s, {}); }

// Set A moved 1,000 dots right, past the map's first 512.
void RotationCellsShiftedRight(Screens& s) {
    RotationTableValues a;
    a.mx = 1000;
    RotationCellsWith(s, a);
}

// A change made after a frame, and the dot that the next frame must show.
struct Change {
    const char* what;
    void (*setup)(Screens&);
    void (*change)(Screens&);
    bool isRotation;
    int x, y;
    int entry;  // the colour cache entry the dot shows after the change; -1 transparent
};

void ExpectEachShownAfterOneFrame(std::initializer_list<Change> changes) {
    for (const Change& c : changes) {
        Screens s;
        c.setup(s);
        s.Frame();
        c.change(s);
        s.Frame();
        const ScrollScreen& screen = c.isRotation ? static_cast<const ScrollScreen&>(s.rbg0) : s.nbg0;
        const uint16_t expected = c.entry < 0 ? 0 : s.vdp2.colorCache[c.entry];
        ASSERT_TRUE(c.entry < 0 || expected != 0) << c.what << ": the entry must show";
        EXPECT_EQ(s.Texel(screen, c.x, c.y), expected) << c.what;
    }
}

TEST(ScreenChanges, ARegisterChangeAloneIsShownAfterOneUpdate) {
    ExpectEachShownAfterOneFrame({
        {"PNCN0 SPLT 1: palette 16 of one-word names", NbgCells, [](Screens& s) { s.Write(PNCN0, 0x8020); }, false,
         0, 0, 257},
        {"window 0 from outside to inside clears the dots outside", NbgCellsOutsideAWindow,
         [](Screens& s) { s.Write(WCTLA, 0x3); }, false, 10, 5, -1},
        {"bitmap palette number", NbgBitmap, [](Screens& s) { s.Write(BMPNA, 1); }, false, 0, 0, 261},
        {"bitmap colour RAM offset", NbgBitmap, [](Screens& s) { s.Write(CRAOFA, 1); }, false, 0, 0, 261},
        {"bitmap transparency off shows code 0", NbgBitmap, [](Screens& s) { s.Write(BGON, 0x101); }, false, 1, 0, 0},
        {"bitmap of 1,024 dots a row", NbgBitmap, [](Screens& s) { s.Write(CHCTLA, 0x001A); }, false, 0, 1, 9},
        {"colour RAM mode 2: a word write to the second half of a colour", NbgCells,
         [](Screens& s) {
             s.Write(RAMCTL, 0x2000);
             s.vdp2.WriteCram(8, 0x000000FF, 2);  // colour 2, entry 4: the highest the plane shows
             s.Frame();
             s.vdp2.WriteCram(10, 0xFF00, 1);
         },
         false, 0, 8, 4},
        {"colour RAM mode 0: a write mirrored into the screen's block", NbgCells,
         [](Screens& s) {
             s.Write(RAMCTL, 0);
             s.Write(CRAOFA, 4);  // entries 1024 and up
             s.vdp2.WriteCram(0x802, 0x8001, 1);
             s.Frame();
             s.vdp2.WriteCram(0x002, 0x83E0, 1);
         },
         false, 0, 0, 1025},
        {"RBG0 parameter mode", RotationCells, [](Screens& s) { s.Write(RPMD, 1); }, true, 10, 10, -1},
        {"RBG0 coefficient table switched on", RotationCells,
         [](Screens& s) {
             s.vdp2.WriteVram(0, 0x80000000u, 2);
             s.Frame();
             s.Write(KTCTL, 0x0101);
         },
         true, 10, 10, -1},
        {"RBG0 map register", RotationCells, [](Screens& s) { s.Write(MPABRA, 0x0909); }, true, 10, 10, -1},
        {"RBG0 screen-over mode 3", RotationCellsShiftedRight, [](Screens& s) { s.Write(PLSZ, 0x0C00); }, true, 10,
         10, -1},
        {"RBG0 colour RAM offset", RotationCells, [](Screens& s) { s.Write(CRAOFB, 1); }, true, 10, 10, 261},
        {"RBG0 transparency off shows code 0", RotationCells, [](Screens& s) { s.Write(BGON, 0x1010); }, true, 0, 0,
         0},
        {"RBG0 palette colour written", RotationCells, [](Screens& s) { s.vdp2.WriteCram(10, 0x801F, 1); }, true, 10,
         10, 5},
        {"vertical cell scroll alone moves the cells", NbgCells,
         [](Screens& s) {
             s.Write(VCSTAU, 1);  // the table at 0x20000: lines 0-7 move down by 8
             s.vdp2.WriteVram(0x20000, 8, 1);
             s.Frame();
             s.Write(SCRCTL, 1);
         },
         false, 0, 0, 2},
        {"vertical cell scroll switched off", NbgCellsCellScrolled, [](Screens& s) { s.Write(SCRCTL, 0); }, false, 0,
         0, 1},
    });
}

// Window 0's rectangle over dots 50-99 of lines 1-223, the line tables made as at a frame end.
void WindowRectangle(Screens& s) {
    s.Write(WPSX0, 100);
    s.Write(WPEX0, 200);
    s.Write(WPEY0, 300);
    s.vdp2.UpdateLineWindows();
}

// NBG0 and RBG0 drawn inside that window.
void NbgCellsInsideAWindow(Screens& s) {
    NbgCells(s);
    s.Write(WCTLA, 0x3);
    WindowRectangle(s);
}
void RotationCellsInsideAWindow(Screens& s) {
    RotationCells(s);
    s.Write(WCTLC, 0x3);
    WindowRectangle(s);
}

// The same with set A's two-word coefficients in VRAM at 0x20000 (KAst 0x8000), scale 1.
void RotationCellsWithCoefficientsInsideAWindow(Screens& s) {
    RotationTableValues a;
    a.kast = 0x8000;
    RotationCellsWith(s, a);
    s.Write(KTCTL, 0x0101);
    s.vdp2.WriteVram(0x20000, 0x00010000, 2);
    s.Write(WCTLC, 0x3);
    WindowRectangle(s);
}

// The window's left edge moved to dot Edge / 2 at the next frame end.
template <int Edge>
void MoveWindow(Screens& s) {
    s.Write(WPSX0, Edge);
    s.vdp2.UpdateLineWindows();
}

// RBG0 with set A's two-word coefficients in colour RAM at 0x400 (KAst 0x100), scale 1.
void RotationCellsWithCoefficientsInCram(Screens& s) {
    RotationTableValues a;
    a.kast = 0x100;
    RotationCellsWith(s, a);
    s.Write(RAMCTL, 0x9000);
    s.Write(KTCTL, 0x0101);
    s.vdp2.WriteCram(0x400, 0x00010000, 2);
}

// What the program writes into the memories, and a window moved at the frame end.
TEST(ScreenChanges, AMemoryOrWindowChangeAloneIsShownAfterOneUpdate) {
    ExpectEachShownAfterOneFrame({
        {"a bitmap dot written", NbgBitmap, [](Screens& s) { s.vdp2.WriteVram(0, 9, 0); }, false, 0, 0, 9},
        {"a bitmap colour written", NbgBitmap, [](Screens& s) { s.vdp2.WriteCram(2 * 5, 0x83E0, 1); }, false, 0, 0,
         5},
        {"NBG0's window moved over a dot", NbgCellsInsideAWindow, MoveWindow<0>, false, 10, 20, 1},
        {"NBG0's window moved off a dot", NbgCellsInsideAWindow, MoveWindow<160>, false, 60, 20, -1},
        {"RBG0's window moved over a dot", RotationCellsInsideAWindow, MoveWindow<0>, true, 10, 10, 5},
        {"RBG0's window moved off a dot", RotationCellsInsideAWindow, MoveWindow<160>, true, 60, 10, -1},
        {"RBG0's coefficient made transparent in the frame its window moves", RotationCellsWithCoefficientsInsideAWindow,
         [](Screens& s) {
             s.vdp2.WriteVram(0x20000, 0x80000000u, 2);
             MoveWindow<0>(s);
         },
         true, 60, 10, -1},
        {"RBG0's coefficient in colour RAM made transparent", RotationCellsWithCoefficientsInCram,
         [](Screens& s) { s.vdp2.WriteCram(0x400, 0x80000000u, 2); }, true, 10, 10, -1},
    });
}

}  // namespace
