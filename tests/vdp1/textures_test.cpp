// Sprite textures: the converters of every colour mode with their transparency rules, the
// colour-RAM base, the cache ring and its reuse by the change map and the check flags, the
// texels a frame converts and the bytes the store holds.
#include "tests/vdp1/vdp1_rig.h"

#include <algorithm>
#include <vector>

namespace {

class Textures : public Vdp1Rig {
protected:
    Textures() {
        // Cache entry n holds a colour that names n.
        for (int n = 0; n < Vdp2::kPaletteColors; ++n) vdp2.colorCache[n] = uint16_t(0x8000 | n);
        renderer.SetSpriteChecks(0, 0, 0);
    }
    // One normal sprite of an 8 x 2 pattern at VRAM 0x1000; gives its quad.
    const SpriteQuad& Sprite(uint16_t pmod, uint16_t colr, uint16_t size = 0x0102) {
        WriteTable({{.ctrl = kNormalSprite, .pmod = pmod, .colr = colr, .srca = kSrca, .size = size}});
        Plot();
        EXPECT_EQ(BuiltCount(), 1u);
        for (const auto& list : renderer.builtLists)
            if (!list.empty()) return list[0];
        return renderer.builtLists[0].front();
    }
    std::vector<uint16_t> Row(const SpriteQuad& quad, int y, int count = 8) {
        std::vector<uint16_t> texels;
        for (int x = 0; x < count; ++x) texels.push_back(Texel(quad, x, y));
        return texels;
    }
    static constexpr uint16_t kSrca = 0x200;
    static constexpr uint32_t kPattern = kSrca * 8u;
    static constexpr uint16_t kSpd = 0x40, kEcd = 0x80;
};

using T = std::vector<uint16_t>;

TEST_F(Textures, BankModesAddOrCombineTheCode) {
    struct Case {
        const char* name;
        uint16_t pmod, colr;
        std::vector<uint8_t> pixels;  // one row of 8 (two per byte in mode 0)
        T texels;
    };
    const Case cases[] = {
        {"mode 0", 0 << 3, 0x0010, {0x01, 0xF2, 0x00, 0x00}, {0, 0x8011, 0, 0x8012, 0, 0, 0, 0}},
        {"mode 0 end code and zero drawn", 0 << 3 | kSpd | kEcd, 0x0010, {0x01, 0xF2, 0, 0},
         {0x8010, 0x8011, 0x801F, 0x8012, 0x8010, 0x8010, 0x8010, 0x8010}},
        // Low code bits shift the colours: the pixel is added.
        {"mode 0 added", 0 << 3, 0x0003, {0x1D, 0, 0, 0}, {0x8004, 0x8010, 0, 0, 0, 0, 0, 0}},
        // Code 0 and pixel 0 stay transparent even with SPD.
        {"mode 0 code 0", 0 << 3 | kSpd, 0x0000, {0x01, 0, 0, 0}, {0, 0x8001, 0, 0, 0, 0, 0, 0}},
        {"mode 2", 2 << 3, 0x0045, {0x05, 0x00, 0xFF, 0x3F, 0, 0, 0, 0}, {0x8045, 0, 0, 0x807F, 0, 0, 0, 0}},
        {"mode 3", 3 << 3 | kEcd, 0x00C0, {0x11, 0xFF, 0x7F, 0, 0, 0, 0, 0}, {0x8091, 0x80FF, 0x80FF, 0, 0, 0, 0, 0}},
        {"mode 4", 4 << 3, 0x0123, {0x22, 0xFF, 0x01, 0, 0, 0, 0, 0}, {0x8122, 0, 0x8101, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vdp1.Reset();
        for (uint32_t i = 0; i < c.pixels.size(); ++i) vdp1.WriteVram(kPattern + i, c.pixels[i], 0);
        const SpriteQuad& quad = Sprite(c.pmod, c.colr);
        EXPECT_EQ(Row(quad, 0), c.texels);
        EXPECT_EQ(quad.colorDataMsb, 0);
    }
}

TEST_F(Textures, ColourRamOffsetModeAndPixelWidth) {
    renderer.SetSpriteChecks(1, 0, 0);
    WriteBytes(kPattern, {0x05, 0x3F});
    // The sprite colour-RAM offset picks a bank of 256 entries (512 in colour-RAM modes 2, 3).
    vdp2.SetRegister(Vdp2Register::CRAOFB, 0x20);
    EXPECT_EQ(Row(Sprite(2 << 3, 0x0040), 0, 2), (T{0x8245, 0x827F}));
    vdp2.SetRegister(Vdp2Register::RAMCTL, 0x2000);
    EXPECT_EQ(Row(Sprite(2 << 3, 0x0040), 0, 2), (T{0x848A, 0x84FE}));
    // Mode 0 combines there too: (code OR pixel) x 2, not code + pixel.
    EXPECT_EQ(Row(Sprite(0 << 3, 0x0013), 0, 4), (T{0, 0x842E, 0x8426, 0}));
    // 8-bit pixels (TV mode 1) keep only the code's low byte: in mode 4 nothing is left.
    vdp2.SetRegister(Vdp2Register::CRAOFB, 0);
    vdp2.SetRegister(Vdp2Register::RAMCTL, 0);
    vdp1.WriteRegister(0x00, 1, 1);
    EXPECT_FALSE(renderer.isSixteenBitPixel);
    EXPECT_EQ(Row(Sprite(2 << 3, 0x0140), 0, 2), (T{0x8045, 0x807F}));
    EXPECT_EQ(Row(Sprite(4 << 3, 0x0100), 0, 2), (T{0x8005, 0x803F}));
}

TEST_F(Textures, LookUpTableAndRgbModes) {
    // Table at CMDCOLR 0x300 x 8: entry 1 RGB red, 2 zero, 3 a bank code in sprite type 0
    // with priority bits 15-14 = 2.
    const uint32_t table = 0x300 * 8;
    WriteWords(table, {0x0000, 0x801F, 0x0000, 0x4025, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7C00});
    WriteBytes(kPattern, {0x01, 0x23, 0xF0, 0x00});
    const SpriteQuad& lut = Sprite(1 << 3, 0x300);
    EXPECT_EQ(Row(lut, 0), (T{0, 0xFC00, 0, 0x8025, 0, 0, 0, 0}));
    // The last bank-coded texel leaves its split on the quad.
    EXPECT_EQ(lut.colorDataMsb, 0);
    EXPECT_EQ(lut.listIndex, 1);
    // In colour-RAM mode 2 a bank-coded entry names a colour of two cache entries.
    vdp2.SetRegister(Vdp2Register::RAMCTL, 0x2000);
    renderer.InvalidateTextures();
    EXPECT_EQ(Row(Sprite(1 << 3, 0x300), 0, 4), (T{0, 0xFC00, 0, 0x804A}));
    vdp2.SetRegister(Vdp2Register::RAMCTL, 0);

    WriteWords(kPattern, {0x7FFF, 0x8000, 0x801F, 0x83E0, 0xFC00, 0x0001, 0xFFFF, 0x0000});
    for (uint16_t ecd : {uint16_t(0), kEcd}) {
        SCOPED_TRACE(ecd);
        const SpriteQuad& rgb = Sprite(5 << 3 | ecd, 0);
        EXPECT_EQ(Row(rgb, 0), (T{0, 0x8000, 0xFC00, 0x83E0, 0x801F, 0, 0xFFFF, 0}));
        EXPECT_EQ(rgb.colorDataMsb, 1);
    }
}

// A table whose entry 1 is a bank code splits it onto the quad before any conversion: a
// reused texture's quad keeps that split, a converted one gets its last bank-coded texel's.
TEST_F(Textures, LookUpTableWhoseFirstEntryIsABankCodeSplitsItOntoTheQuad) {
    const uint32_t table = 0x300 * 8;
    // Entry 1: priority 1, colour calculation 1, colour 0x25; entry 3: priority 0, colour 0x30.
    WriteWords(table, {0x0000, 0x4825, 0x0000, 0x0030});
    WriteBytes(kPattern, {0x13});
    const SpriteQuad converted = Sprite(1 << 3, 0x300);
    EXPECT_EQ(Row(converted, 0, 2), (T{0x8025, 0x8030}));
    EXPECT_EQ(converted.listIndex, 0) << "the last bank-coded texel";
    EXPECT_EQ(converted.colorCalcIndex, 0);
    EXPECT_EQ(converted.colorDataMsb, 0);

    const SpriteQuad reused = Sprite(1 << 3, 0x300);
    EXPECT_EQ(renderer.conversionCounts[1], 0) << "the change map says converted";
    EXPECT_EQ(reused.listIndex, 1);
    EXPECT_EQ(reused.colorCalcIndex, 1);
    EXPECT_EQ(reused.colorDataMsb, 0);

    // An RGB entry 1 marks the quad's colour data as RGB instead (a write there is not one at
    // the table's first byte, so the texture is still reused).
    WriteWords(table + 2, {0x801F});
    const SpriteQuad rgbFirst = Sprite(1 << 3, 0x300);
    EXPECT_EQ(renderer.conversionCounts[1], 0);
    EXPECT_EQ(rgbFirst.colorDataMsb, 1);
}

// A cached texture smaller than its RGB sprite (as one made while the device held no larger
// one) is made anew at the sprite's size while textures are valid; other modes, and RGB while
// textures are invalidated, leave it and convert nothing.
TEST_F(Textures, AnRgbSpriteLargerThanItsCachedTextureGetsANewOne) {
    WriteWords(kPattern, {0x801F, 0x83E0, 0xFC00, 0x8000, 0x801F, 0x83E0, 0xFC00, 0xFFFF});
    const struct {
        const char* name;
        uint16_t pmod;
        bool isValid;
        bool grows;
    } cases[] = {
        {"RGB", 5 << 3, true, true},
        {"RGB, textures invalidated", 5 << 3, false, false},
        {"256 colours", 4 << 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.ReleaseTextures();
        TextureCacheEntry small;
        small.texture = renderer.CreateTexture(4, 2, &small.width, &small.height);
        ASSERT_NE(small.texture, nullptr);
        ASSERT_EQ(small.width, 4u);
        small.CMDSRCA = kSrca;
        small.CMDSIZE = 0x0102;  // 8 x 2
        const int slot = renderer.InsertTexture(small);
        if (!c.isValid) renderer.InvalidateTextures();
        const SpriteQuad quad = Sprite(c.pmod, 0);
        ASSERT_EQ(quad.textureSlot, slot);
        const TextureCacheEntry& entry = renderer.cache[size_t(slot)];
        EXPECT_EQ(entry.width, c.grows ? 8u : 4u);
        EXPECT_EQ(entry.texture->Desc().width, entry.width);
        if (c.grows) EXPECT_EQ(Row(quad, 0), (T{0xFC00, 0x83E0, 0x801F, 0x8000, 0xFC00, 0x83E0, 0x801F, 0xFFFF}));
        else EXPECT_EQ(Row(quad, 0, 4), T(4, 0)) << "nothing converted into the small texture";
    }
}

TEST_F(Textures, TransparentTexelsAreWrittenOverAnEarlierConversion) {
    for (uint16_t mode : {0, 2, 3, 4}) {
        SCOPED_TRACE(mode);
        vdp1.Reset();
        WriteBytes(kPattern, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11});
        EXPECT_NE(Row(Sprite(uint16_t(mode << 3), 0x0100), 0)[1], 0);
        WriteBytes(kPattern, {0, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(Row(Sprite(uint16_t(mode << 3), 0x0100), 0), T(8, 0));
    }
}

TEST_F(Textures, ChangeMapAndCheckFlagsDecideReconversion) {
    WriteBytes(kPattern, {0x01, 0x23, 0x45, 0x67});
    const uint16_t rgb = 0 << 3;
    Sprite(rgb, 0x10);
    EXPECT_EQ(renderer.conversionCounts[0], 1);
    EXPECT_EQ(vdp1.ChangeMap()[kPattern], Vdp1::kConverted);

    // A write after the first byte of the pattern goes unseen ...
    vdp1.WriteVram(kPattern + 1, 0x99, 0);
    Sprite(rgb, 0x10);
    EXPECT_EQ(renderer.conversionCounts[0], 0);
    // ... unless the command's check flag forces conversion.
    renderer.SetSpriteChecks(1, 0, 0);
    Sprite(rgb, 0x10);
    EXPECT_EQ(renderer.conversionCounts[0], 1);
    renderer.SetSpriteChecks(0, 0, 0);
    // A write of the first byte converts again.
    vdp1.WriteVram(kPattern, 0x01, 0);
    Sprite(rgb, 0x10);
    EXPECT_EQ(renderer.conversionCounts[0], 1);

    // A pattern used twice in one plot converts both times.
    vdp1.WriteVram(kPattern, 0x01, 0);
    WriteTable({{.ctrl = kNormalSprite, .colr = 0x10, .srca = kSrca, .size = 0x0102},
                {.ctrl = kNormalSprite, .colr = 0x10, .srca = kSrca, .size = 0x0102}});
    Plot();
    EXPECT_EQ(renderer.conversionCounts[0], 2);

    // Invalidated textures convert at their next use and record nothing.
    renderer.InvalidateTextures();
    Sprite(rgb, 0x10);
    EXPECT_EQ(renderer.conversionCounts[0], 1);
    EXPECT_TRUE(renderer.convertedAddresses.empty());
    EXPECT_TRUE(renderer.areTexturesValid);
}

TEST_F(Textures, BankCheckOffSharesOneTextureAcrossColourCodes) {
    WriteBytes(kPattern, {0x10});
    renderer.SetSpriteChecks(1, 0, 0);
    for (int bankCheck : {1, 0}) {
        SCOPED_TRACE(bankCheck);
        renderer.ReleaseTextures();
        renderer.SetTextureOptions(1800, bankCheck);
        WriteTable({{.ctrl = kNormalSprite, .colr = 0x10, .srca = kSrca, .size = 0x0102},
                    {.ctrl = kNormalSprite, .colr = 0x20, .srca = kSrca, .size = 0x0102}});
        Plot();
        const SpriteQuad& first = Built()[0];
        const SpriteQuad& second = Built()[1];
        EXPECT_EQ(first.textureSlot == second.textureSlot, bankCheck == 0);
        // Shared, the texture shows the colours of the last conversion.
        EXPECT_EQ(Texel(first, 0, 0), bankCheck ? 0x8011 : 0x8021);
    }
}

// Empty slots fill in ring order from slot 1; a walk that uses all 1,800 takes none of them
// for its 1,801st pattern, which stays untextured, and the next walk takes the least
// recently used.
TEST_F(Textures, SlotsFillInRingOrderAndAWalkKeepsTheSlotsItUses) {
    std::vector<CommandEntry> entries;
    for (int i = 0; i < 1801; ++i)
        entries.push_back({.ctrl = kNormalSprite, .pmod = 5 << 3, .srca = uint16_t(0x2000 + i), .size = 0x0101});
    uint32_t address = 0;
    for (const CommandEntry& e : entries) Write(address, e), address += 0x20;
    Write(address, {.ctrl = kEnd});
    WriteWords(0x2000 * 8, {0x801F});               // pattern 0: red
    WriteWords((0x2000 + 1800) * 8, {0x83E0});      // pattern 1,800: green
    Plot();
    ASSERT_EQ(Built().size(), 1801u);
    EXPECT_EQ(Built()[0].textureSlot, 1);
    EXPECT_EQ(Built()[1798].textureSlot, 1799);
    EXPECT_EQ(Built()[1799].textureSlot, 0);
    EXPECT_EQ(Built()[1800].textureSlot, -1);
    EXPECT_EQ(Texel(Built()[0], 0, 0), 0xFC00) << "the first quad keeps its texture";
    FrameChange();

    // The last pattern alone: the slot of pattern 0, used longest ago, takes it.
    Write(0, entries[1800]);
    Write(0x20, {.ctrl = kEnd});
    Plot();
    EXPECT_EQ(Built()[0].textureSlot, 1);
    EXPECT_EQ(Texel(Built()[0], 0, 0), 0x83E0);
}

// The largest RGB distorted sprite: a 504 x 255 pattern, a 512 x 256 texture.
CommandEntry LargestRgbSprite(int n) {
    return {.ctrl = kDistortedSprite, .pmod = 5 << 3, .srca = uint16_t(0x1000 + n), .size = 0x3FFF,
            .xb = 8, .xc = 8, .yc = 8, .yd = 8};
}
constexpr uint32_t kLargestTexels = 504 * 255;
constexpr size_t kLargestTextureBytes = 512 * 256 * 2;

// 2,000 sprites, each on its own texture, plotted once a frame: each frame converts what its
// texels allow, until the walk's own textures hold the whole store; from then on the rest
// wait, and every texture a quad of the walk shows is still there.
TEST_F(Textures, AFrameConvertsAtMostItsTexelsAndTheStoreStaysWithinItsBytes) {
    // The chip reads about a texel a clock at 28.6 MHz: the bound is that, with a small margin.
    constexpr double kChipTexels = 28'636'400.0 / 60;
    static_assert(Vdp1Renderer::kFrameTexelBudget >= kChipTexels && Vdp1Renderer::kFrameTexelBudget <= 1.2 * kChipTexels);
    constexpr size_t kFitting = Vdp1Renderer::kFrameTexelBudget / kLargestTexels;
    constexpr size_t kStoreHolds = Vdp1Renderer::kTextureStoreBytes / kLargestTextureBytes;
    for (int i = 0; i < 2000; ++i) Write(uint32_t(i) * 0x20, LargestRgbSprite(i));
    Write(2000 * 0x20, {.ctrl = kEnd});
    // Past the frame that fills the store, and one more.
    for (size_t frame = 0; frame < kStoreHolds / kFitting + 2; ++frame) {
        SCOPED_TRACE(frame);
        Plot();
        const size_t expected = std::min(kFitting * (frame + 1), kStoreHolds);
        EXPECT_EQ(renderer.TexelsConvertedThisFrame(), (expected - std::min(kFitting * frame, kStoreHolds)) * kLargestTexels);
        EXPECT_LE(renderer.TextureStoreBytes(), Vdp1Renderer::kTextureStoreBytes);
        size_t textured = 0;
        for (const SpriteQuad& quad : Built()) {
            if (quad.textureSlot < 0) continue;
            ++textured;
            EXPECT_NE(renderer.cache[size_t(quad.textureSlot)].texture, nullptr);
        }
        EXPECT_EQ(textured, expected);
        FrameChange();
    }
    renderer.ReleaseTextures();
    EXPECT_EQ(renderer.TextureStoreBytes(), 0u);
}

// A texture every frame uses (a font, a HUD) stays in a store that other textures fill many
// times over, frame after frame: the least recently used go.
TEST_F(Textures, ATextureUsedEveryFrameOutlivesAStoreFilledManyTimesOver) {
    CommandEntry hud = {.ctrl = kNormalSprite, .pmod = 5 << 3, .srca = kSrca, .size = 0x0101};
    WriteWords(kPattern, {0x801F});
    constexpr int kPerFrame = int(Vdp1Renderer::kFrameTexelBudget / kLargestTexels) - 1;
    // Over five times the store's 128 largest textures.
    constexpr int kFrames = int(5 * Vdp1Renderer::kTextureStoreBytes / kLargestTextureBytes) / kPerFrame + 1;
    // Patterns that pass the end of VRAM: their textures are made, but not converted, which
    // keeps the test quick.
    const auto large = [](int n) {
        CommandEntry e = LargestRgbSprite(0);
        e.srca = uint16_t(0x9000 + n);
        return e;
    };
    int hudSlot = -1;
    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE(frame);
        Write(0, hud);
        for (int i = 0; i < kPerFrame; ++i) Write(uint32_t(i + 1) * 0x20, large(frame * kPerFrame + i));
        Write(uint32_t(kPerFrame + 1) * 0x20, {.ctrl = kEnd});
        Plot();
        ASSERT_EQ(Built().size(), size_t(kPerFrame + 1));
        if (frame == 0) hudSlot = Built()[0].textureSlot;
        ASSERT_EQ(Built()[0].textureSlot, hudSlot);
        ASSERT_NE(renderer.cache[size_t(hudSlot)].texture, nullptr);
        EXPECT_EQ(Texel(Built()[0], 0, 0), 0xFC00);
        for (int i = 1; i <= kPerFrame; ++i) ASSERT_NE(Built()[size_t(i)].textureSlot, -1) << i;
        EXPECT_LE(renderer.TextureStoreBytes(), Vdp1Renderer::kTextureStoreBytes);
        FrameChange();
    }
}

// Past the frame's texels a cached texture keeps its old texels and a new sprite gets none;
// both patterns stay written, so a plot in the next frame converts them.
TEST_F(Textures, APatternPastTheFrameTexelsConvertsInALaterFrame) {
    constexpr int kFitting = int(Vdp1Renderer::kFrameTexelBudget / kLargestTexels);
    CommandEntry cached = LargestRgbSprite(0);
    cached.srca = kSrca;
    WriteWords(kPattern, {0x801F});
    WriteTable({cached});
    Plot();
    ASSERT_EQ(Texel(Built()[0], 0, 0), 0xFC00);
    FrameChange();

    // The sprites that fit, then the cached one with its pattern written, then a new one.
    WriteWords(kPattern, {0x83E0});
    for (int i = 0; i < kFitting; ++i) Write(uint32_t(i) * 0x20, LargestRgbSprite(i + 1));
    Write(uint32_t(kFitting) * 0x20, cached);
    Write(uint32_t(kFitting + 1) * 0x20, LargestRgbSprite(kFitting + 1));
    Write(uint32_t(kFitting + 2) * 0x20, {.ctrl = kEnd});
    Plot();
    ASSERT_EQ(Built().size(), size_t(kFitting + 2));
    EXPECT_EQ(Texel(Built()[size_t(kFitting)], 0, 0), 0xFC00) << "the cached sprite shows its old texels";
    EXPECT_EQ(Built()[size_t(kFitting + 1)].textureSlot, -1) << "the new sprite waits";
    FrameChange();

    Plot();
    EXPECT_EQ(Texel(Built()[size_t(kFitting)], 0, 0), 0x83E0);
    EXPECT_NE(Built()[size_t(kFitting + 1)].textureSlot, -1);
    EXPECT_EQ(renderer.TexelsConvertedThisFrame(), 2 * kLargestTexels) << "the fitting ones were kept";
}

TEST_F(Textures, PatternsPastTheEndOfVramAreNotConverted) {
    // A 16 x 16 RGB pattern at 0x7FF00 would pass the end: the texture stays blank.
    WriteTable({{.ctrl = kNormalSprite, .pmod = 5 << 3, .srca = 0xFFE0, .size = 0x0210},
                {.ctrl = kNormalSprite, .pmod = 1 << 3, .colr = 0xFFFF, .srca = 0x200, .size = 0x0101},
                {.ctrl = kNormalSprite, .pmod = 6 << 3, .srca = 0x200, .size = 0x0101}});
    WriteBytes(kPattern, {0xE1});
    Plot();
    ASSERT_EQ(Built().size(), 3u);
    EXPECT_EQ(Texel(Built()[0], 0, 0), 0);
    EXPECT_EQ(renderer.conversionCounts[5], 1);
    // A table at the very end of VRAM wraps: entry 14 is read from VRAM 0x14, the first
    // command's CMDXC (0); entry 1 is still VRAM's 0xFFFF.
    EXPECT_EQ(Texel(Built()[1], 0, 0), 0);
    EXPECT_EQ(Texel(Built()[1], 1, 0), 0xFFFF);
    EXPECT_EQ(renderer.conversionCounts[1], 1);
}

}  // namespace
