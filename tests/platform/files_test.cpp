#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_folder.h"

namespace {

TEST(ReadWholeFile, ReadsFilesUpToTheLimitAndSaysWhyOthersFail) {
    TempFolder folder;
    WriteFile(folder / "empty.bin", "");
    WriteFile(folder / "four.bin", "ABCD");
    WriteFile(folder / "five.bin", std::string(4100, 'x') + "E");  // past one read buffer
    struct Case { std::string path; size_t limit; bool isRead; std::string contentsOrError; } cases[] = {
        {folder / "empty.bin", 0, true, ""},
        {folder / "four.bin", 4, true, "ABCD"},
        {folder / "four.bin", 3, false, folder / "four.bin" + " is larger than 3 bytes"},
        {folder / "five.bin", 4100, false, folder / "five.bin" + " is larger than 4100 bytes"},
        {folder / "missing.bin", 4, false, "cannot open " + folder / "missing.bin" + ": No such file or directory"},
        {folder.path, 4, false, "cannot read " + folder.path},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_EQ(ReadWholeFile(c.path, c.limit, bytes, error), c.isRead) << c.path << " " << c.limit;
        if (c.isRead) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.contentsOrError);
        } else {
            EXPECT_EQ(error, c.contentsOrError);
            EXPECT_TRUE(bytes.empty()) << c.path;
        }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(folder / "five.bin", 4101, bytes, error));
    EXPECT_EQ(bytes.size(), 4101u);
    EXPECT_EQ(bytes.back(), 'E');
}

}  // namespace
