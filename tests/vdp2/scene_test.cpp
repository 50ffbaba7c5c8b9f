/*
 * Tests the text form of VDP2 scenes and its replay into an emulated VDP2. Text goes through
 * ParseVdp2Scene, or through LoadVdp2Scene for a file, and comes out as an ordered list of
 * SceneWrite records or as an error naming the line. Vdp2SceneBuilder makes the same records from
 * calls and can print them as text, so builder and parser are checked against one another. The
 * replay tests then send records to a Vdp2 and look at its registers, memories and listener calls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "recording_listener.h"
#include "vdp2/host_color.h"
#include "vdp2/scene.h"
#include "vdp2/vdp2.h"

namespace {

TEST(Vdp2Scene, ReadsEachKindOfLine) {
    const SceneParseResult result = ParseVdp2Scene(
        "# display on, 352 x 240\n"
        "reg 0x000 8011\n"
        "\n"
        "  vram 0x4000 01 0203 04050607   # three sizes\n"
        "cram 0 7C00\n"
        "fill vram 10000 0x400 1111\n"
        "reg 0E 00001000\n");
    ASSERT_TRUE(result.ok()) << result.error;
    // The fourth field is the size code that the digit count selects: 0 for 2 digits, 1 for 4, 2
    // for 8. Values on one line follow on by their own size, so the three after 0x4000 land at
    // 0x4000, 0x4001 and 0x4003. The last field is the repeat count, 1 except for a fill.
    const std::vector<SceneWrite> expected = {
        {SceneTarget::Register, 0x000, 0x8011, 1, 1},   {SceneTarget::Vram, 0x4000, 0x01, 0, 1},
        {SceneTarget::Vram, 0x4001, 0x0203, 1, 1},      {SceneTarget::Vram, 0x4003, 0x04050607, 2, 1},
        {SceneTarget::Cram, 0x0, 0x7C00, 1, 1},         {SceneTarget::Vram, 0x10000, 0x1111, 1, 0x400},
        {SceneTarget::Register, 0x0E, 0x00001000, 2, 1},
    };
    EXPECT_EQ(result.scene.writes, expected);
}

TEST(Vdp2Scene, RejectsMalformedLinesWithTheirNumber) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Offsets and counts are hexadecimal with or without 0x. The fill limit is in bytes, count
    // times size: 0x40001 words need 0x80002 bytes, just past VRAM's 0x80000.
    const Case cases[] = {
        {"reg 0 8000\nvdp1 0 00\n", "line 2: unknown command 'vdp1'"},
        {"vram 0x10\n", "line 1: missing value"},
        {"vram\n", "line 1: missing offset"},
        {"vram 12G 00\n", "line 1: bad offset '12G'"},
        {"cram 0 7C0\n", "line 1: bad value '7C0' (2, 4 or 8 hex digits)"},
        {"cram 0 123456789\n", "line 1: bad value '123456789' (2, 4 or 8 hex digits)"},
        {"reg 0x 0000\n", "line 1: bad offset '0x'"},
        {"fill\n", "line 1: fill needs a target"},
        {"fill disk 0 1 00\n", "line 1: unknown fill target 'disk'"},
        {"fill vram 0 10\n", "line 1: fill needs a count and a value"},
        {"fill vram 0 10 00 00\n", "line 1: unexpected '00'"},
        {"fill vram 0 40001 0000\n", "line 1: fill larger than its memory"},
        {"fill cram 0 1001 00\n", "line 1: fill larger than its memory"},
        {"fill vram 0 FFFFFFFF 00000000\n", "line 1: fill larger than its memory"},
    };
    for (const Case& c : cases) {
        const SceneParseResult result = ParseVdp2Scene(c.text);
        EXPECT_EQ(result.error, c.error) << c.text;
        // An error leaves no writes at all, even when earlier lines were good, as in the first
        // case.
        EXPECT_TRUE(result.scene.writes.empty()) << c.text;
    }
}

TEST(Vdp2Scene, BuilderTextReadsBackAsTheSameScene) {
    Vdp2SceneBuilder builder;
    builder.Register(Vdp2Register::TVMD, 0x8000)
        .VramBytes(0x7FFFF, {0xAB})
        .VramWords(0x100, {0x1234, 0x5678})
        .VramLongs(0x200, {0xDEADBEEF})
        .CramWords(0x0FFE, {0x7FFF})
        .CramLongs(0x10, {0x00FF00FF})
        .Fill(SceneTarget::Cram, 0x20, 8, 0x001F, 1)
        .Fill(SceneTarget::Vram, 0x300, 1, 0x77, 0);
    const SceneParseResult result = ParseVdp2Scene(builder.Text());
    ASSERT_TRUE(result.ok()) << result.error << "\n" << builder.Text();
    EXPECT_EQ(result.scene, builder.Scene()) << builder.Text();
    // The round trip alone would accept any spelling both sides share, so this pins the printed
    // form.
    EXPECT_EQ(builder.Text().substr(0, 15), "reg 0x0 8000\nvr");
}

TEST(Vdp2Scene, ReplaysThroughTheBusHandlers) {
    Vdp2 vdp2;
    RecordingListener listener(vdp2);
    Vdp2SceneBuilder()
        .Register(Vdp2Register::TVMD, 0x80C3)
        .Register(Vdp2Register::RAMCTL, 0x1000)
        .CramWords(0x0002, {0x7C00})
        .VramWords(0x100, {0x1234})
        .VramWords(0x100, {0x1234})  // unchanged: no notification
        .Fill(SceneTarget::Vram, 0x7FFFC, 4, 0xCAFE, 1)
        .ReplayInto(vdp2);
    EXPECT_EQ(vdp2.width, 704);
    EXPECT_EQ(vdp2.height, 448);
    EXPECT_EQ(vdp2.colorCache[1], HostColorFromRgb555(0x7C00));
    EXPECT_EQ(vdp2.ReadVram(0x100, 1), 0x1234u);
    // The fill's four words go to 0x7FFFC, 0x7FFFE, 0 and 2.
    EXPECT_EQ(vdp2.ReadVram(0x2, 1), 0xCAFEu) << "a fill past the end wraps like the bus";
    // One colour RAM write, one VRAM write and four from the fill; the register writes and the
    // repeated 0x1234 add none.
    ASSERT_EQ(listener.calls.size(), 6u);
    EXPECT_EQ(listener.calls[0].kind, "cram");
    EXPECT_EQ(listener.calls[1].kind, "vram");
}

TEST(Vdp2Scene, ReplayIsBoundedWhateverTheSceneHolds) {
    Vdp2 vdp2;
    Vdp2Scene scene;
    // Records pushed directly skip the parser's fill limit, so replay itself has to bound the
    // count while still reaching the last byte.
    scene.writes.push_back({SceneTarget::Vram, 0, 0x11, 0, 0xFFFFFFFF});
    scene.writes.push_back({SceneTarget::Cram, 0xFFFFFFF0, 0x2222, 1, 0x7FFFFFFF});
    scene.writes.push_back({SceneTarget::Register, 0x11E, 0x3333, 1, 0xFFFFFFFF});
    ReplayVdp2Scene(scene, vdp2);
    EXPECT_EQ(vdp2.ReadVram(0x7FFFF, 0), 0x11u);
    EXPECT_EQ(vdp2.Register(Vdp2Register::COBB), 0x3333u);
}

TEST(Vdp2Scene, LoadsFilesAndNamesThemInErrors) {
    const std::string path = std::string(VESTREL_BINARY_DIR) + "/vdp2_scene_test.vdp2";
    {
        std::ofstream file(path);
        file << "reg 0 8000\nbad\n";
    }
    const SceneParseResult bad = LoadVdp2Scene(path);
    EXPECT_EQ(bad.error, path + ": line 2: unknown command 'bad'");
    {
        std::ofstream file(path);
        file << "reg 0 8000\r\n";
    }
    EXPECT_TRUE(LoadVdp2Scene(path).ok()) << LoadVdp2Scene(path).error;
    std::remove(path.c_str());
    EXPECT_EQ(LoadVdp2Scene(path).error, path + ": cannot be read");
}

}  // namespace
