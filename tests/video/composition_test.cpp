#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/video/scene_rig.h"
#include "vdp2/plane_cache.h"

namespace {

using namespace Vdp2Register;

// A screen that writes down what the composition asks of it.
class NotedScreen : public ScrollScreen {
public:
    // The list is held by reference, so screens and sprites write into one sequence and their
    // relative order shows. It has to outlive the calls made on the screen.
    NotedScreen(std::string name, std::vector<std::string>& notes, int layer) : ScrollScreen(layer), name(std::move(name)), notes(notes) {}
    void ReadRegisters() override {}
    void Update() override { notes.push_back("update " + name); }
    void Draw(gfx::Device*) override { notes.push_back(name); }
    void OnWindowsChanged() override { notes.push_back("windows " + name); }
    void OnVramWrite(uint32_t, uint32_t, int) override { notes.push_back("vram " + name); }
    void OnCramWrite(uint32_t, uint32_t, int) override { notes.push_back("cram " + name); }

    std::string name;
    std::vector<std::string>& notes;
};

// Notes each sprite list with its pass, and reports no active user clip and no clip target. Under
// those answers the order test below expects pass 3 for its lists.
class NotedSprites : public SpriteLayer {
public:
    explicit NotedSprites(std::vector<std::string>& notes) : notes(notes) {}
    void DrawQuadList(gfx::Device*, int list, int pass) override {
        notes.push_back("list " + std::to_string(list) + " pass " + std::to_string(pass));
    }
    void DrawClipQuad(gfx::Device*) override { notes.push_back("clip quad"); }
    bool IsUserClipActive() const override { return false; }
    gfx::Texture* ClipTarget() override { return nullptr; }
    std::vector<std::string>& notes;
};

class Composition : public ::testing::Test {
protected:
    // The five screens replaced by noted ones of the given priorities, all on.
    void NoteScreens(std::array<int, 5> priorities) {
        const char* names[5] = {"NBG0", "NBG1", "NBG2", "NBG3", "RBG0"};
        for (int i = 0; i < 5; ++i) {
            auto screen = std::make_unique<NotedScreen>(names[i], notes, i);
            // Priority and enable are set by hand, because the noted ReadRegisters and Update
            // decode nothing: a register write would not change them.
            screen->priority = uint8_t(priorities[size_t(i)]);
            screen->on = true;
            rig.composition.screens[size_t(i)] = std::move(screen);
        }
        // The composition gets a plain pointer to the fixture's member, which stays owned by the
        // fixture.
        rig.composition.sprites = &sprites;
    }

    SceneRig rig;
    std::vector<std::string> notes;
    // Declared after notes, since it is constructed with a reference to it.
    NotedSprites sprites{notes};
};

// NBG2 comes first as the only screen at priority 1. The other four tie at 2 and go from NBG3 down
// to NBG0, then RBG0. The sprite lists at 2 follow from the highest number to the lowest, and list
// 6 at priority 0 is left out.
TEST_F(Composition, SamePriorityDrawsRbg0LastAndSpritesAboveInListOrder) {
    NoteScreens({2, 2, 1, 2, 2});
    rig.vdp2.WriteRegister(TVMD, 0x8000, 1);
    rig.vdp2.WriteRegister(PRISA, 0x0202, 1);  // lists 0 and 1 at 2
    rig.vdp2.WriteRegister(PRISD, 0x0200, 1);  // list 7 at 2, list 6 at 0
    // Only the drawing step runs, so no update notes come before the drawn names.
    rig.composition.DrawFrame(true);
    const std::vector<std::string> expected = {"NBG2", "NBG3", "NBG1", "NBG0", "RBG0",
                                               "list 7 pass 3", "list 1 pass 3", "list 0 pass 3", "clip quad"};
    EXPECT_EQ(notes, expected);
}

TEST_F(Composition, HiddenScreensAreNeitherRefreshedNorDrawn) {
    NoteScreens({1, 1, 1, 1, 1});
    rig.vdp2.WriteRegister(TVMD, 0x8000, 1);
    rig.composition.switches[kSwitchNbg1] = false;
    rig.composition.switches[kSwitchSprites] = false;
    rig.composition.PrepareFrame();  // the size
    rig.composition.PrepareFrame();
    rig.composition.DrawFrame(true);
    // Updates run in index order, while drawing at equal priority runs from NBG3 down with RBG0
    // last. NBG1 is in neither part, and the clip quad is drawn even with the sprites switched
    // off.
    const std::vector<std::string> expected = {"update NBG0", "update NBG2", "update NBG3", "update RBG0",
                                               "NBG3", "NBG2", "NBG0", "RBG0", "clip quad"};
    EXPECT_EQ(notes, expected);
}

TEST_F(Composition, RefreshOnEverySecondFrameAndAtOnceAfterASizeChange) {
    NoteScreens({1, 0, 0, 0, 0});
    // With the other slots empty, NBG0 is the one screen that can leave a note, so the size of the
    // list is the number of refreshes in that frame.
    rig.composition.screens[1].reset();
    rig.composition.screens[2].reset();
    rig.composition.screens[3].reset();
    rig.composition.screens[4].reset();
    rig.vdp2.WriteRegister(TVMD, 0x8000, 1);
    std::vector<int> refreshes;
    for (int frame = 0; frame < 6; ++frame) {
        // The size change falls on frame 3, which would otherwise have refreshed. It takes the
        // size instead and the refresh moves to frame 4, so the two-frame rhythm starts over from
        // there.
        if (frame == 3) rig.vdp2.WriteRegister(TVMD, 0x8001, 1);  // 352 dots
        notes.clear();
        rig.composition.PrepareFrame();
        refreshes.push_back(int(notes.size()));
    }
    // Frame 0 takes the size, 1 refreshes, 2 waits, 3 takes the new size, 4 refreshes.
    EXPECT_EQ(refreshes, (std::vector<int>{0, 1, 0, 0, 1, 0}));
}

// With CCCTL bit 9 set, each drawn screen takes the ratio of the one drawn just before it, and the
// lowest gets 0. Own ratios 12, 11, 13, 10 in drawing order become 0, 12, 11, 13.
TEST_F(Composition, RatiosHandedFromTheScreenBelow) {
    NoteScreens({3, 1, 1, 2, 0});
    rig.vdp2.WriteRegister(TVMD, 0x8000, 1);
    rig.vdp2.WriteRegister(CCCTL, 1u << 9, 1);
    const uint8_t own[5] = {10, 11, 12, 13, 14};
    // This frame only takes the display size. The ratios are set after it, so the next call hands
    // them on exactly once.
    rig.composition.PrepareFrame();
    for (int i = 0; i < 5; ++i) rig.composition.Screen(i)->ApplyColorRatio(own[i]);
    rig.composition.PrepareFrame();
    // Drawing order: NBG2 (1), NBG1 (1), NBG3 (2), NBG0 (3); RBG0 at priority 0 keeps its own.
    EXPECT_EQ(rig.composition.Screen(2)->GetColorRatio(), 0);
    EXPECT_EQ(rig.composition.Screen(1)->GetColorRatio(), 12);
    EXPECT_EQ(rig.composition.Screen(3)->GetColorRatio(), 11);
    EXPECT_EQ(rig.composition.Screen(0)->GetColorRatio(), 13);
    EXPECT_EQ(rig.composition.Screen(4)->GetColorRatio(), 14);
}

TEST_F(Composition, ClearColourFromTheBackScreen) {
    struct Case {
        uint16_t tvmd, bktau, bktal;
        uint32_t address;
        uint16_t word;
        uint32_t clear;
        const char* why;
    };
    // The table address counts words: BKTAL 0x1000 is byte 0x2000. In the last case 0x40008 x 2 =
    // 0x80010, which wraps at 0x80000 to 0x10. A 5-bit channel is shifted left by 3, so 31 becomes
    // 0xF8.
    const Case cases[] = {
        {0x8000, 0, 0x1000, 0x2000, 0x7C00, 0x000000F8, "pure blue at byte 0x2000"},
        {0x8000, 0, 0x1000, 0x2000, 0x001F, 0x00F80000, "red in the low bits"},
        {0x8100, 0, 0x1000, 0x2000, 0x7C00, 0, "TVMD bit 8: black"},
        {0x8000, 4, 0x0008, 0x10, 0x03E0, 0x0000F800, "an address past VRAM wraps"},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so that no back screen word or register carries over from the
        // one before.
        SceneRig fresh;
        fresh.vdp2.WriteVram(c.address, c.word, 1);
        fresh.vdp2.WriteRegister(TVMD, c.tvmd, 1);
        fresh.vdp2.WriteRegister(BKTAU, c.bktau, 1);
        fresh.vdp2.WriteRegister(BKTAL, c.bktal, 1);
        fresh.PresentTwice();
        EXPECT_EQ(fresh.composition.clearColor, c.clear) << c.why;
    }
}

TEST_F(Composition, DisplayOffKeepsTheLastClearColourAndDrawsNoScreen) {
    NoteScreens({1, 0, 0, 0, 0});
    rig.vdp2.WriteRegister(TVMD, 0x8000, 1);
    rig.vdp2.WriteRegister(BKTAL, 0x1000, 1);
    rig.vdp2.WriteVram(0x2000, 0x7C00, 1);
    rig.PresentTwice();
    rig.vdp2.WriteVram(0x2000, 0x001F, 1);
    rig.vdp2.WriteRegister(TVMD, 0x0000, 1);
    // The two presents and the VRAM write above have left notes of their own. Without this the
    // check for an empty list would fail.
    notes.clear();
    rig.Present();
    EXPECT_TRUE(notes.empty());
    // Still the blue of the first word, although VRAM now holds red at that address.
    EXPECT_EQ(rig.Pixel(10, 10), 0x0000F8u);
}

TEST_F(Composition, ListenerRoutesTheNotifications) {
    NoteScreens({1, 1, 1, 1, 1});
    rig.composition.switches[kSwitchNbg1] = false;
    // Clears the VDP2 enable of NBG2, while NBG1 is hidden by the user's switch. The notices below
    // tell the two apart: VRAM writes follow the enable, colour RAM and window notices follow the
    // switch.
    rig.composition.Screen(2)->on = false;
    rig.vdp2.WriteVram(0x100, 0x1234, 1);
    // A hidden screen hears VRAM writes; one whose VDP2 enable is off does not.
    EXPECT_EQ(notes, (std::vector<std::string>{"vram NBG0", "vram NBG1", "vram NBG3", "vram RBG0"}));
    notes.clear();
    // Colour RAM writes go to every screen the user shows, RBG0 included.
    rig.vdp2.WriteCram(0x10, 0x1234, 1);
    EXPECT_EQ(notes, (std::vector<std::string>{"cram NBG0", "cram NBG2", "cram NBG3", "cram RBG0"}));
    notes.clear();
    // At a countdown of 2 the notice is held back and the changed flag stays set. At 1 it is
    // passed on, RBG0 first, and the flag is cleared.
    rig.composition.refreshCountdown = 2;
    rig.vdp2.windowChanged[0] = true;
    rig.composition.WindowsChanged();
    EXPECT_TRUE(notes.empty());
    EXPECT_TRUE(rig.vdp2.windowChanged[0]) << "kept for a later frame end";
    rig.composition.refreshCountdown = 1;
    rig.composition.WindowsChanged();
    EXPECT_EQ(notes, (std::vector<std::string>{"windows RBG0", "windows NBG0", "windows NBG2", "windows NBG3"}));
    EXPECT_FALSE(rig.vdp2.windowChanged[0]);
    rig.composition.SetFrameWait(166);
    EXPECT_EQ(rig.framePeriod, 166);
    // A nonzero value turns the check on and 0 turns it off.
    rig.composition.SetCharPatternCheck(5);
    EXPECT_TRUE(rig.vdp2.isCharPatternCheck);
    rig.composition.SetCharPatternCheck(0);
    EXPECT_FALSE(rig.vdp2.isCharPatternCheck);
}

TEST(CompositionCram, AHiddenScreenGetsNoColourNotice) {
    SceneRig rig;
    rig.Replay("cells");
    rig.PresentTwice();
    ScrollScreen& nbg0 = *rig.composition.Screen(kSwitchNbg0);
    ScrollScreen& nbg1 = *rig.composition.Screen(kSwitchNbg1);
    // NBG0 has to start clean, or the later check for 0 could not show that the notice was
    // withheld.
    ASSERT_EQ(nbg0.dirty, 0);
    rig.composition.switches[kSwitchNbg0] = false;
    rig.vdp2.WriteCram(0x2, 0x0000, 1);   // NBG0's colour 1
    // Byte 0x84 is entry 0x84 / 2 = 0x42. NBG1 is still shown, so its dirty flag proves that
    // colour notices do arrive.
    rig.vdp2.WriteCram(0x84, 0x1234, 1);  // NBG1's entry 0x42
    EXPECT_EQ(nbg0.dirty, 0);
    EXPECT_EQ(nbg1.dirty, 1);
}

}  // namespace
