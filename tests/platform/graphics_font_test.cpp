/*
 * Checks the built-in status font from its glyph table up to the drawn pixels. Glyphs are first
 * compared as raw row bytes; then text is drawn on a small back buffer and single pixels are
 * compared with the glyph's known columns. A font must be attached to a device before it draws,
 * and is invalidated before a device reset and restored after it.
 */
#include "platform/graphics/text_font.h"

#include "tests/platform/graphics_fixture.h"

#include <string>

namespace {

class StatusFont : public GraphicsTest {
protected:
    StatusFont() : GraphicsTest(32, 24) {}
};

TEST_F(StatusFont, EveryPrintableCharacterHasItsOwnGlyphAndOthersShowAsQuestionMarks) {
    for (int c = 0x21; c <= 0x7E; ++c) {
        const uint8_t* rows = gfx::GlyphRows(char(c));
        int lit = 0;
        for (int y = 0; y < 9; ++y) lit += rows[y] != 0;
        EXPECT_GT(lit, 0) << char(c);
        // Comparing with the smaller codes alone meets each pair once: 94 characters make 4371
        // pairs.
        for (int other = 0x21; other < c; ++other)
            EXPECT_NE(std::string(rows, rows + 9), std::string(gfx::GlyphRows(char(other)), gfx::GlyphRows(char(other)) + 9))
                << char(c) << " and " << char(other);
    }
    // These compare addresses, not bytes: an unknown character shares the question mark's own
    // rows.
    EXPECT_EQ(gfx::GlyphRows('\x81'), gfx::GlyphRows('?'));
    EXPECT_EQ(gfx::GlyphRows('\t'), gfx::GlyphRows('?'));
}

TEST_F(StatusFont, DrawsCellsLineByLineIgnoringCarriageReturnsAndPutsTheStatesBack) {
    gfx::TextFont font("Terminal", 10, 0);
    EXPECT_EQ(font.Scale(), 1);
    EXPECT_EQ(font.DrawText(0, 0, 0xFFFFFF00, "A"), gfx::kInvalidCall) << "not attached";
    ASSERT_EQ(font.Attach(device), gfx::kOk);
    // A bound texture and blend factors unlike the fixture's make it visible if DrawText fails to
    // put them back.
    gfx::Texture* bound = MakeTexture(1, 1, {0x8000});
    device->SetTexture(bound);
    device->SetState(gfx::kStateSourceBlend, gfx::kBlendOne);
    device->SetState(gfx::kStateDestinationBlend, gfx::kBlendOne);

    device->Clear(0x000040);
    device->BeginScene();
    EXPECT_EQ(font.DrawText(2, 0, 0xFFFFFF00, "AB\r\nB"), gfx::kOk);
    device->EndScene();
    // 'A' starts with row 0x0E: its columns 1-3; 'B' with 0x1E: columns 0-3, one cell right;
    // the second line starts at x 2 again, 10 pixels down.
    const uint32_t ink = 0xFFFF00, paper = 0x000040;
    // Cells are 6 pixels wide: 'A' starts at x 2 and lights 3 to 5, 'B' starts at 8 and lights 8
    // to 11.
    for (int x = 0; x < 14; ++x) {
        bool isA = x >= 3 && x <= 5, isB = x >= 8 && x <= 11;
        EXPECT_EQ(Pixel(x, 0), isA || isB ? ink : paper) << x;
        EXPECT_EQ(Pixel(x, 10), x >= 2 && x <= 5 ? ink : paper) << x;
    }
    EXPECT_EQ(Pixel(3, 9), paper) << "the row below the glyphs stays clear";

    uint32_t value = 0;
    device->GetState(gfx::kStateSourceBlend, &value);
    EXPECT_EQ(value, uint32_t(gfx::kBlendOne));
    device->GetState(gfx::kStateSpecularEnable, &value);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(device->GetTexture(), bound);
    bound->Release();

    // The glyph texture is managed: a reset keeps it.
    font.Invalidate();
    ASSERT_EQ(device->Reset(Settings(32, 24)), gfx::kOk);
    EXPECT_EQ(font.Restore(), gfx::kOk);
    device->Clear(0);
    device->BeginScene();
    font.DrawText(0, 0, 0xFF00FF00, "|");
    device->EndScene();
    EXPECT_EQ(Pixel(2, 3), 0x00FF00u);
    font.Release();
    // After Release the font no longer has a device to restore itself on.
    EXPECT_EQ(font.Restore(), gfx::kInvalidCall);
}

TEST_F(StatusFont, TallerHeightsScaleTheCells) {
    gfx::TextFont font("Terminal", 20, 0);
    EXPECT_EQ(font.Scale(), 2);
    font.Attach(device);
    device->Clear(0);
    device->BeginScene();
    font.DrawText(0, 0, 0xFFFFFFFF, "l");  // 'l' row 0 is 0x0C: columns 1-2
    device->EndScene();
    EXPECT_EQ(Pixel(1, 0), 0u);
    // At scale 2, columns 1-2 become x 2 to 5, and glyph row 0 also fills y 1.
    for (int x = 2; x < 6; ++x) EXPECT_EQ(Pixel(x, 1), 0xFFFFFFu) << x;
    EXPECT_EQ(Pixel(6, 0), 0u);
}

}  // namespace
