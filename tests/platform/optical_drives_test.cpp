/*
 * Checks, against temporary folders standing in for the device folder, that optical drives are
 * listed in numeric order and lettered from D by place in that list.
 */
#include "platform/optical_drives.h"

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(OpticalDrives, LettersFollowTheDriveNumbersFromD) {
    TempFolder dev;
    // As text "sr10" would sort before "sr2"; "srx" has no number and must be left out.
    for (const char* name : {"sr10", "sda", "sr1", "sr0", "sr2", "srx", "sg0"}) WriteFile(dev / name, "");
    EXPECT_EQ(OpticalDrives(dev.path),
              (std::vector<std::string>{dev / "sr0", dev / "sr1", dev / "sr2", dev / "sr10"}));
    struct Case { char letter; std::optional<std::string> device; };
    // 'G' is three after 'D', so it names the fourth drive found, sr10, not an sr3; 'H' is one
    // past the last.
    const Case cases[] = {{'D', dev / "sr0"}, {'e', dev / "sr1"}, {'G', dev / "sr10"},
                          {'H', std::nullopt}, {'C', std::nullopt}, {'!', std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(OpticalDriveForLetter(c.letter, dev.path), c.device) << c.letter;
    EXPECT_EQ(LastOpticalDriveLetter(dev.path), 'G');
}

TEST(OpticalDrives, NoDrivesGiveNoLetter) {
    TempFolder dev;
    EXPECT_TRUE(OpticalDrives(dev.path).empty());
    EXPECT_EQ(LastOpticalDriveLetter(dev.path), std::nullopt);
    // A missing folder counts as one without drives.
    EXPECT_EQ(LastOpticalDriveLetter(dev / "absent"), std::nullopt);
}

}  // namespace
