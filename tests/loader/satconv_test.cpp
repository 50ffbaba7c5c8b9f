#include "cd/raw_sector.h"
#include "tests/loader/test_bytes.h"
#include "tests/platform/temp_folder.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

const std::string kSatconv = VESTREL_BINARY_DIR "/bin/satconv";
constexpr size_t kSectors = 20;  // the 16 of the boot area and 4 more

int RunSatconv(const std::string& folder, const std::string& arguments) {
    int status = std::system(("cd '" + folder + "' && '" + kSatconv + "' " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string AreaEntry(char letter, const std::string& text) {
    std::string entry = std::string("\xA0\x0E\x00\x09", 4) + letter + text;
    return entry + std::string(32 - entry.size(), ' ');
}

// The user data of a disc whose header names Japan, USA and Europe and whose boot area has
// area symbols for Japan and USA.
std::string IsoImage() {
    std::string data = Bytes(kSectors * 2048, 3);
    data.replace(0, 16, "SEGA SEGASATURN ");
    data.replace(0x40, 16, "JUE             ");
    data.replace(0xE00, 64, AreaEntry('J', "For JAPAN.") + AreaEntry('U', "For USA and CANADA."));
    data[0xE40] = 0;  // the group ends here
    return data;
}

std::string WithEurope(std::string data) {
    data.replace(0x40, 16, "E               ");
    data.replace(0xE00, 64, AreaEntry('E', "For EUROPE.") + AreaEntry('E', "For EUROPE."));
    return data;
}

std::string RawImage(const std::string& data) {
    std::string raw(data.size() / 2048 * 2352, '\0');
    for (size_t lba = 0; lba < data.size() / 2048; ++lba)
        raw_sector::WriteMode1Sector(reinterpret_cast<uint8_t*>(raw.data()) + lba * 2352, uint32_t(lba),
                                     reinterpret_cast<const uint8_t*>(data.data()) + lba * 2048);
    return raw;
}

TEST(Satconv, RewritesOnlyTheAreaBytesAndTheirSectorsCodes) {
    TempFolder temp;
    WriteFile(temp / "game.iso", IsoImage());
    WriteFile(temp / "game.bin", RawImage(IsoImage()));
    ASSERT_EQ(RunSatconv(temp.path, "game.iso -cE"), 0);
    EXPECT_EQ(ReadFile(temp / "game.iso"), WithEurope(IsoImage()));
    ASSERT_EQ(RunSatconv(temp.path, "game.bin -cE"), 0);
    const std::string raw = ReadFile(temp / "game.bin"), expected = RawImage(WithEurope(IsoImage()));
    ASSERT_EQ(raw.size(), expected.size());
    // Sectors 0 and 1 hold the changed bytes and new EDC and ECC; the others are untouched.
    for (size_t lba = 0; lba < kSectors; ++lba)
        EXPECT_EQ(raw.substr(lba * 2352, 2352), expected.substr(lba * 2352, 2352)) << "sector " << lba;
    EXPECT_NE(raw.substr(2064, 4), RawImage(IsoImage()).substr(2064, 4));
}

TEST(Satconv, RefusesWhatItCannotPatchAndLeavesTheFile) {
    TempFolder temp;
    const std::string plain = Bytes(4 * 2352, 9);
    WriteFile(temp / "plain.bin", plain);
    WriteFile(temp / "empty.bin", "");
    WriteFile(temp / "short.iso", "SEGA SEGASATURN JUE");
    WriteFile(temp / "game.iso", IsoImage());
    std::filesystem::create_directories(temp / "folder.iso");
    struct Case { const char* what; const char* arguments; };
    const Case cases[] = {
        {"no arguments", ""},
        {"no letter", "game.iso"},
        {"a letter that is no area", "game.iso -cX"},
        {"a lower-case letter", "game.iso -ce"},
        {"another switch", "game.iso -dE"},
        {"a missing image", "none.iso -cE"},
        {"a folder", "folder.iso -cE"},
        {"no header", "plain.bin -cE"},
        {"an empty image", "empty.bin -cE"},
        {"a header cut short", "short.iso -cE"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunSatconv(temp.path, c.arguments), 2) << c.what;
    EXPECT_EQ(ReadFile(temp / "plain.bin"), plain);
    EXPECT_EQ(ReadFile(temp / "short.iso"), "SEGA SEGASATURN JUE");
    EXPECT_EQ(ReadFile(temp / "game.iso"), IsoImage());
    EXPECT_EQ(ListTree(temp.path), "empty.bin\nfolder.iso\ngame.iso\nplain.bin\nshort.iso\n");
}

}  // namespace
