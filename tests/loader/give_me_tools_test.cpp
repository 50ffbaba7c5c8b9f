/*
 * Drives the form's Button14 with scripted dialog answers and checks which of the four tools reach
 * the chosen folder, with what contents and permissions, and what the user is asked or told. Each
 * test prepares a folder, starts a form, queues the folder choices and OK answers in the fixture's
 * dialogs, clicks, and then compares the folder with what the dialogs recorded. The answers have
 * to be queued before the click, because the results are read as soon as it returns.
 */
#include "tests/loader/loader_fixture.h"

#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

namespace {

class GiveMeToolsTest : public LoaderTest {
protected:
    // Runs before each test body, so the version is already in the ini when Start() is called.
    GiveMeToolsTest() { Store(WinIni(), "Mloader", "version", "0.8.3c"); }
};

TEST_F(GiveMeToolsTest, WritesOurToolsIntoTheChosenFolder) {
    std::string folder = temp / "tools here";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/gentoc", "an older gentoc");
    auto form = Start();
    // One entry for each of the three clicks: a cancelled chooser, the folder without a final
    // slash, and the same folder with one.
    dialogs.chosenFolders = {std::nullopt, folder, folder + "/"};
    QTest::mouseClick(form->Button14, Qt::LeftButton);  // cancelled: nothing written
    EXPECT_EQ(ListTree(folder), "gentoc\n");
    for (int run = 0; run < 2; ++run) {  // the second, on a path ending in '/', replaces all four
        // One OK is enough for each pass, whether one file is in the way (gentoc, first pass) or
        // all four (second pass).
        dialogs.okAnswers = {true};
        QTest::mouseClick(form->Button14, Qt::LeftButton);
        EXPECT_EQ(ListTree(folder), "gentoc\niso2raw\njoytokey\nsatconv\n");
        for (const char* tool : {"gentoc", "iso2raw", "joytokey", "satconv"}) {
            SCOPED_TRACE(tool);
            EXPECT_EQ(ReadFile(folder + "/" + tool), ReadFile(VESTREL_BINARY_DIR "/bin/" + std::string(tool)));
            struct stat info;
            ASSERT_EQ(::stat((folder + "/" + tool).c_str(), &info), 0);
            // The mask drops the file type bits, leaving the permissions alone to be compared.
            EXPECT_EQ(info.st_mode & 0777, 0755u);
        }
    }
    EXPECT_EQ(dialogs.folderRequests, (std::vector<std::string>{"Choose your directory:", "Choose your directory:",
                                                                "Choose your directory:"}));
    // A single file gets its own wording, while several are listed in one question. The list runs
    // joytokey, iso2raw, satconv, gentoc, not in the sorted order ListTree gives.
    EXPECT_EQ(dialogs.questions, (std::vector<std::string>{
                                     "Warning: " + folder + "/gentoc is already there. Replace it?",
                                     "Warning: These files are already there:\n" + folder + "/joytokey\n" + folder +
                                         "/iso2raw\n" + folder + "/satconv\n" + folder + "/gentoc\nReplace them?"}));
    EXPECT_TRUE(dialogs.messages.empty());
}

// Files of the tools' names are the user's own until the user lets them go: Cancel keeps
// them, and a full disk leaves them whole.
TEST_F(GiveMeToolsTest, FilesThereBeforeAreReplacedOnlyWhenAskedAndWhole) {
    const std::string folder = temp / "tools here/";
    struct Case {
        const char* what;
        bool answer;
        bool isDiskFull;
        // The tool name that ends the expected error, or an empty string when no error is
        // expected.
        const char* message;
        bool isReplaced;
    };
    const Case cases[] = {
        {"Cancel", false, false, "", false},
        {"OK", true, false, "", true},
        {"OK, full disk", true, true, "joytokey", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        WriteFile(folder + "joytokey", "my own joytokey");
        WriteFile(folder + "satconv", "my own satconv");
        auto form = Start();
        dialogs.messages.clear();
        dialogs.chosenFolders = {folder};
        dialogs.okAnswers = {c.answer};
        {
            // The optional limits the full disk to the click: it ends with this block, so the
            // checks below and the next case's WriteFile calls run without it.
            std::optional<ScopedFullDisk> full;
            if (c.isDiskFull) full.emplace(16);
            QTest::mouseClick(form->Button14, Qt::LeftButton);
        }
        EXPECT_EQ(dialogs.messages, *c.message ? std::vector<std::string>{"Cannot create file " + folder + c.message}
                                               : std::vector<std::string>{});
        // Cancel holds back the whole set, even iso2raw and gentoc, which were not in the way. On
        // a full disk the run ends at joytokey, so the later tools are missing too.
        EXPECT_EQ(ListTree(folder), c.isReplaced ? "gentoc\niso2raw\njoytokey\nsatconv\n" : "joytokey\nsatconv\n");
        EXPECT_EQ(ReadFile(folder + "joytokey") == "my own joytokey", !c.isReplaced);
        EXPECT_EQ(ReadFile(folder + "satconv") == "my own satconv", !c.isReplaced);
    }
}

// A tool's name held in other letters is asked about, and on OK that file is the one replaced.
TEST_F(GiveMeToolsTest, AToolNameHeldInOtherLettersIsReplacedWhenAsked) {
    const std::string folder = temp / "tools in capitals/";
    std::filesystem::create_directories(folder);
    WriteFile(folder + "ISO2RAW", "my own iso2raw");
    auto form = Start();
    dialogs.chosenFolders = {folder};
    dialogs.okAnswers = {true};
    QTest::mouseClick(form->Button14, Qt::LeftButton);
    EXPECT_EQ(dialogs.questions.size(), 1u);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
    // Capitals sort first in the listing. There is no second, lower-case iso2raw beside the old
    // name, so the new tool took over the existing file's name.
    EXPECT_EQ(ListTree(folder), "ISO2RAW\ngentoc\njoytokey\nsatconv\n");
    EXPECT_NE(ReadFile(folder + "ISO2RAW"), "my own iso2raw");
}

TEST_F(GiveMeToolsTest, AFileThatCannotBeWrittenIsNamed) {
    std::string folder = temp / "blocked/";
    std::filesystem::create_directories(folder + "iso2raw/inside");  // a folder holds the name
    auto form = Start();
    dialogs.chosenFolders = {folder};
    QTest::mouseClick(form->Button14, Qt::LeftButton);
    // The tools are written in the order of the question's list, so the failure at iso2raw comes
    // after joytokey and before gentoc, which is then not tried.
    EXPECT_EQ(dialogs.messages, (std::vector<std::string>{"Cannot create file " + folder + "iso2raw"}));
    EXPECT_TRUE(PathExists(folder + "joytokey"));  // written before it, and kept
    EXPECT_FALSE(PathExists(folder + "gentoc"));
}

}  // namespace
