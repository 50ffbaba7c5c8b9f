#include "platform/profile.h"

#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr char kSample[] =
    "; settings\r\n"
    "[Disp]\r\n"
    "  FullScreenH = 1024  \r\n"
    "Title=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Lonely=\"\r\n"
    ";Hidden=1\r\n"
    "Twice=first\r\n"
    "twice=second\r\n"
    "Empty=\r\n"
    "\r\n"
    "[ SMPC ]\r\n"
    "P2Enable=TRUE\r\n"
    "Path=C:\\games\\disc.bin\r\n"
    "[disp]\r\n"
    "Later=1\r\n";

TEST(IniDocument, FindsKeysAsTheConfigurationFilesExpect) {
    struct Case { const char* section; const char* key; std::optional<std::string> expected; };
    const Case cases[] = {
        {"DISP", "fullscreenh", "1024"},          // names ignore case, blanks dropped
        {"Disp", "Title", "  spaced  "},          // quotes removed, blanks inside kept
        {"Disp", "Single", "x"},
        {"Disp", "Lonely", "\""},                 // one quote is no pair
        {"Disp", "Hidden", std::nullopt},         // comment line
        {"Disp", ";Hidden", std::nullopt},
        {"Disp", "TWICE", "first"},               // the first of equal keys counts
        {"Disp", "Empty", ""},
        {"SMPC", "P2Enable", "TRUE"},             // blanks inside the brackets dropped
        {"smpc", "Path", "C:\\games\\disc.bin"},  // values byte for byte
        {"Disp", "Later", std::nullopt},          // only the first of equal sections counts
        {"SMPC", "FullScreenH", std::nullopt},    // keys belong to their own section
        {"CD", "DriveLetter", std::nullopt},
    };
    IniDocument document(kSample);
    for (const Case& c : cases)
        EXPECT_EQ(document.Find(c.section, c.key), c.expected) << c.section << " " << c.key;
}

TEST(IniDocument, SetChangesOnlyWhatItMust) {
    IniDocument document(kSample);
    document.Set("disp", "FULLSCREENH", "800");
    document.Set("Disp", "FrameSkip", "2");
    document.Set("CD", "DriveLetter", "E");
    std::string expected(kSample);
    expected.replace(expected.find("  FullScreenH = 1024  "), 22, "FullScreenH=800");
    expected.replace(expected.find("Empty=\r\n") + 8, 0, "FrameSkip=2\r\n");
    expected += "\r\n[CD]\r\nDriveLetter=E\r\n";
    EXPECT_EQ(document.Text(), expected);
}

TEST(IniDocument, NewTextUsesPlainLineBreaks) {
    IniDocument document;
    document.Set("SMPC", "InputDevice", "0");
    document.Set("DISP", "FullScreenH", "800");
    document.Set("SMPC", "P2Enable", "FALSE");
    EXPECT_EQ(document.Text(), "[SMPC]\nInputDevice=0\nP2Enable=FALSE\n\n[DISP]\nFullScreenH=800\n");
}

// Each line keeps its own line break through an edit; the lines an edit adds take the first
// line's, and a last line without one gets one only when a line comes after it.
TEST(IniDocument, EveryLineKeepsItsOwnLineBreak) {
    struct Case { const char* text; const char* section; const char* key; const char* value; const char* expected; };
    const Case cases[] = {
        {"[SMPC]\r\nInputDevice=1\nP2Enable=TRUE\n", "SMPC", "InputDevice", "0",
         "[SMPC]\r\nInputDevice=0\nP2Enable=TRUE\n"},
        {"[SMPC]\r\nInputDevice=1\nP2Enable=TRUE\n", "SMPC", "P2InputDevice", "-1",
         "[SMPC]\r\nInputDevice=1\nP2Enable=TRUE\nP2InputDevice=-1\r\n"},
        {"[A]\nx=1\r\n", "B", "y", "2", "[A]\nx=1\r\n\n[B]\ny=2\n"},
        {"[A]\r\nx=1", "A", "x", "2", "[A]\r\nx=2"},
        {"[A]\r\nx=1", "A", "y", "2", "[A]\r\nx=1\r\ny=2\r\n"},
        {"[A]\nx=1\r", "A", "x", "2", "[A]\nx=2\r"},
        {"[A]\nx=1\r", "A", "y", "2", "[A]\nx=1\r\ny=2\n"},
        {"[A]\r\nx=1\n\n[B]\r\ny=1\n", "A", "z", "3", "[A]\r\nx=1\nz=3\r\n\n[B]\r\ny=1\n"},
    };
    for (const Case& c : cases) {
        IniDocument document(c.text);
        document.Set(c.section, c.key, c.value);
        EXPECT_EQ(document.Text(), c.expected) << testing::PrintToString(std::string(c.text)) << " " << c.key;
    }
}

class IniFileTest : public ::testing::Test {
protected:
    TempFolder folder;
    ScopedVariable windows{"VESTREL_WINDIR", folder.path.c_str()};
};

TEST_F(IniFileTest, ReadsFallBackAndAreCutToTheBuffer) {
    std::string path = folder / "BASE.INI";
    EXPECT_EQ(ReadIniText(path, "BASEINFO", "USERDIR", "Erroror", 260), "Erroror");
    WriteFile(path, "[BASEINFO]\nDISK1IMG=" + std::string(700, 'a') + "\n");
    EXPECT_EQ(ReadIniText(path, "BASEINFO", "DISK1IMG", "ErrorStr", 640), std::string(639, 'a'));
    EXPECT_EQ(ReadIniText(path, "BASEINFO", "DISK2IMG", "ErrorStr", 4), "Err");
}

TEST_F(IniFileTest, IntegersReadLikeTheProfileFunctions) {
    struct Case { const char* value; int32_t expected; };
    const Case cases[] = {
        {"12", 12}, {"-5", -5}, {"+3", 3}, {"7x", 7}, {"abc", 0}, {"-", 0}, {"", 99},
        {"4294967297", 1},  // wraps around in 32 bits
    };
    std::string path = folder / "Games.dat";
    for (const Case& c : cases) {
        WriteFile(path, std::string("[T]\nKey=") + c.value + "\n");
        EXPECT_EQ(ReadIniInt(path, "T", "Key", 99), c.expected) << '"' << c.value << '"';
    }
    EXPECT_EQ(ReadIniInt(path, "T", "Other", 99), 99);
    EXPECT_EQ(ReadIniInt(folder / "missing.ini", "T", "Key", -1), -1);
}

TEST_F(IniFileTest, NamesResolveInTheWindowsFolderAndIgnoreCase) {
    ASSERT_TRUE(WriteIniText("win.ini", "Mloader", "Version", "1"));
    EXPECT_EQ(ReadFile(folder / "win.ini"), "[Mloader]\nVersion=1\n");
    EXPECT_EQ(ReadIniText("WIN.INI", "mloader", "version", "", 640), "1");

    std::filesystem::create_directories(folder / "Profiles/Saturn");
    WriteFile(folder / "Profiles/Saturn/user.ini", "[SMPC]\r\nP2Enable=TRUE\r\n");
    std::string stored = folder.path + "\\profiles\\saturn\\USER.INI";
    EXPECT_EQ(ReadIniText(stored, "SMPC", "P2Enable", "", 640), "TRUE");
    ASSERT_TRUE(WriteIniText(stored, "SMPC", "P2Enable", "FALSE"));
    EXPECT_EQ(ReadFile(folder / "Profiles/Saturn/user.ini"), "[SMPC]\r\nP2Enable=FALSE\r\n");
    EXPECT_EQ(ListTree(folder.path), "Profiles\nProfiles/Saturn\nProfiles/Saturn/user.ini\nwin.ini\n");
}

TEST_F(IniFileTest, AWriteIntoAMissingFolderFailsAndCreatesNothing) {
    EXPECT_FALSE(WriteIniText(folder / "absent/USER.INI", "SMPC", "InputDevice", "0"));
    EXPECT_EQ(ListTree(folder.path), "");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced) {
    std::filesystem::create_directory(folder / "USER.INI");
    EXPECT_FALSE(WriteIniText(folder / "USER.INI", "SMPC", "InputDevice", "0"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "USER.INI"));
}

TEST_F(IniFileTest, AWriteThroughALinkChangesTheFileItNames) {
    WriteFile(folder / "kept.ini", "[SMPC]\nInputDevice=1\n");
    std::filesystem::create_symlink(folder / "kept.ini", folder / "USER.INI");
    ASSERT_TRUE(WriteIniText(folder / "USER.INI", "SMPC", "InputDevice", "0"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "USER.INI"));
    EXPECT_EQ(ReadFile(folder / "kept.ini"), "[SMPC]\nInputDevice=0\n");
}

// A run of reads parses a settled file once; a change to it is seen at the next read.
TEST_F(IniFileTest, ARunOfReadsParsesAnUnchangedFileOnce) {
    const std::string path = folder / "USER.INI";
    WriteFile(path, "[SMPC]\nInputDevice=1\nP2Enable=TRUE\n");
    const auto settled = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10);
    std::filesystem::last_write_time(path, settled);
    const uint64_t before = IniFilesParsed();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ReadIniInt(path, "SMPC", "InputDevice", -1), 1);
        EXPECT_EQ(ReadIniText(path, "SMPC", "P2Enable", "", 640), "TRUE");
    }
    EXPECT_EQ(IniFilesParsed() - before, 1u);

    WriteFile(path, "[SMPC]\nInputDevice=2\nP2Enable=TRUE\n");  // same length, same file
    std::filesystem::last_write_time(path, settled + std::chrono::seconds(1));
    EXPECT_EQ(ReadIniInt(path, "SMPC", "InputDevice", -1), 2);
    WriteFile(path, "[SMPC]\nInputDevice=3\nP2Enable=TRUE\n");  // changed just now
    EXPECT_EQ(ReadIniInt(path, "SMPC", "InputDevice", -1), 3);
    ASSERT_TRUE(WriteIniText(path, "SMPC", "InputDevice", "4"));
    EXPECT_EQ(ReadIniInt(path, "SMPC", "InputDevice", -1), 4);
}

// Instances sharing one user folder: each process writes its own section key by key while
// the others do the same; every key of every section is in the file at the end.
TEST_F(IniFileTest, WritersInSeveralProcessesLoseNoneOfEachOthersKeys) {
    const std::string path = folder / "USER.INI";
    constexpr int kWriters = 4, kKeys = 25;
    const auto name = [](char letter, int n) {
        std::string text(1, letter);
        text += std::to_string(n);
        return text;
    };
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            bool isWritten = true;
            for (int key = 0; key < kKeys; ++key)
                isWritten = WriteIniText(path, name('W', writer), name('K', key), "1") && isWritten;
            ::_exit(isWritten ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int writer = 0; writer < kWriters; ++writer)
        for (int key = 0; key < kKeys; ++key)
            EXPECT_EQ(ReadIniInt(path, name('W', writer), name('K', key), 0), 1)
                << writer << " " << key;
    EXPECT_EQ(ListTree(folder.path), "USER.INI\n");
}

// Another writer's turn with the file's folder is waited for a bounded time, then the write
// fails and says why; the folder is the one the file really lies in, so a name through a
// link, or in a linked folder, waits for the same lock as the file's own name.
TEST_F(IniFileTest, AWriterThatCannotGetItsTurnFailsAndSaysSo) {
    std::filesystem::create_directories(folder / "real");
    std::filesystem::create_directories(folder / "other");
    std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
    const std::string file = folder / "real/USER.INI";
    std::filesystem::create_symlink(file, folder / "other/USER.INI");
    struct Case { const char* name; std::string path; };
    const Case cases[] = {
        {"the file's own name", file},
        {"a link in another folder", folder / "other/USER.INI"},
        {"a name in a linked folder", folder / "linked/USER.INI"},
    };
    const std::string old = "[SMPC]\nInputDevice=1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, old);
        {
            HeldLock otherWriter(folder / "real");
            ASSERT_TRUE(otherWriter.IsHeld());
            EXPECT_FALSE(WriteIniText(c.path, "SMPC", "InputDevice", "0"));
            EXPECT_EQ(IniError(), "cannot write " + c.path + ": another writer kept its folder " + folder.path +
                                      "/real locked for 2 seconds");
            EXPECT_EQ(ReadFile(file), old);
        }
        EXPECT_TRUE(WriteIniText(c.path, "SMPC", "InputDevice", "0"));
        EXPECT_EQ(ReadFile(file), "[SMPC]\nInputDevice=0\n");
    }
}

// A folder the user may write but not read cannot be locked: the write fails and says so,
// and the file keeps its text (root may read any folder, so the write runs as nobody).
TEST_F(IniFileTest, AWriteIntoAFolderThatCannotBeLockedFailsAndSaysSo) {
    const std::string inner = folder / "write-only";
    std::filesystem::create_directory(inner);
    const std::string file = inner + "/USER.INI";
    const std::string old = "[SMPC]\nInputDevice=1\n";
    WriteFile(file, old);
    if (::geteuid() == 0) {
        for (const std::string& path : {folder.path, inner, file}) ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(inner.c_str(), 0333), 0);
    EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, [&] {
        return !WriteIniText(file, "SMPC", "InputDevice", "0") &&
               IniError() == "cannot write " + file + ": cannot open its folder " + inner + " to lock it (Permission denied)";
    }));
    ASSERT_EQ(::chmod(inner.c_str(), 0755), 0);
    EXPECT_EQ(ReadFile(file), old);
}

// Files larger than 1 MiB are no configuration files: they are not read (a sparse 3 GiB
// one included), every key falls back, and a write fails and leaves them as they are. A file
// of exactly 1 MiB is read, but a key more would take it past the bound: that write fails too.
TEST_F(IniFileTest, FilesOverOneMebibyteAreRefusedAndLeftAsTheyAre) {
    struct Case { uintmax_t size; bool isRead; };
    const Case cases[] = {{1u << 20, true}, {(1u << 20) + 1, false}, {uintmax_t(3) << 30, false}};
    const std::string path = folder / "USER.INI";
    const std::string text = "[SMPC]\nInputDevice=5\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFile(path, text);
        std::filesystem::resize_file(path, c.size);  // sparse: the rest reads as NUL bytes
        EXPECT_EQ(ReadIniInt(path, "SMPC", "InputDevice", -1), c.isRead ? 5 : -1);
        EXPECT_FALSE(WriteIniText(path, "SMPC", "P2Enable", "TRUE"));
        if (!c.isRead) {
            EXPECT_EQ(IniError(), path + " is larger than 1048576 bytes; its settings are not read and it is left as it is");
        }
        EXPECT_EQ(std::filesystem::file_size(path), c.size);
        std::string start(text.size(), '\0');
        std::ifstream(path, std::ios::binary).read(start.data(), std::streamsize(start.size()));
        EXPECT_EQ(start, text);
    }
}

// A write whose text would pass the 1 MiB that is read is refused with its reason and leaves
// the file as it was, still read; one that fits is written with each line's break kept, so
// the next read finds it. Each case's file grows by the one line "P2Enable=TRUE\r\n".
TEST_F(IniFileTest, AWriteThatWouldPassOneMebibyteIsRefusedAndLeavesTheFileAsItWas) {
    const std::string added = "P2Enable=TRUE\r\n";
    struct Case { size_t grownSize; bool isWritten; };
    const Case cases[] = {
        {(1u << 20) - 1, true},
        {1u << 20, true},
        {(1u << 20) + 1, false},
        {1048570 + added.size(), false},  // a file of 1,048,570 bytes and one key
    };
    const std::string path = folder / "USER.INI";
    const std::string start = "[SMPC]\r\nInputDevice=5\nFiller=";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grownSize);
        const std::string old = start + std::string(c.grownSize - added.size() - start.size() - 1, 'x') + "\n";
        WriteFile(path, old);
        EXPECT_EQ(WriteIniText(path, "SMPC", "P2Enable", "TRUE"), c.isWritten);
        if (c.isWritten) {
            EXPECT_EQ(ReadFile(path), old + added);
        } else {
            EXPECT_EQ(IniError(), "cannot write " + path + ": with the new values it would be " +
                                      std::to_string(c.grownSize) +
                                      " bytes, larger than the 1048576 bytes a settings file may have; it is "
                                      "left as it is");
            EXPECT_EQ(ReadFile(path), old);
        }
        EXPECT_EQ(ReadIniInt(path, "SMPC", "InputDevice", -1), 5);
        EXPECT_EQ(ReadIniText(path, "SMPC", "P2Enable", "none", 640), c.isWritten ? "TRUE" : "none");
    }
}

// A start reads from USER.INI and BASE.INI by turns, just after they were written: each is
// parsed once, and a change to one is still seen at the next read.
TEST_F(IniFileTest, ReadsByTurnsFromFreshFilesParseEachOnce) {
    const std::string user = folder / "USER.INI", base = folder / "BASE.INI";
    WriteFile(user, "[SMPC]\nInputDevice=1\n");
    WriteFile(base, "[BASEINFO]\nAREA=2\n");
    const uint64_t before = IniFilesParsed();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ReadIniInt(user, "SMPC", "InputDevice", -1), 1);
        EXPECT_EQ(ReadIniInt(base, "BASEINFO", "AREA", -1), 2);
    }
    EXPECT_EQ(IniFilesParsed() - before, 2u);
    WriteFile(user, "[SMPC]\nInputDevice=3\n");  // same length, same file, just now
    EXPECT_EQ(ReadIniInt(user, "SMPC", "InputDevice", -1), 3);
    EXPECT_EQ(ReadIniInt(base, "BASEINFO", "AREA", -1), 2);
    EXPECT_EQ(IniFilesParsed() - before, 3u);
}

// Several values go in one replacement: a write the disk cannot hold (here a file size
// limit in a child process) leaves the old file, or no file, and no temporary file.
TEST_F(IniFileTest, ValuesWrittenTogetherAreAllOrNothing) {
    const std::string path = folder / "USER.INI";
    const std::vector<IniValue> values = {{"SMPC", "InputDevice", "0"}, {"SMPC", "P2Enable", "FALSE"},
                                          {"DISP", "FullScreenH", "800"}};
    for (const char* old : {"", "[SMPC]\nInputDevice=3\n"}) {
        SCOPED_TRACE(old);
        std::filesystem::remove(path);
        if (*old) WriteFile(path, old);
        EXPECT_FALSE(InChildProcess(30, false, [&] { return WriteIniValues(path, values); }));
        EXPECT_EQ(ListTree(folder.path), *old ? "USER.INI\n" : "");
        if (*old) {
            EXPECT_EQ(ReadFile(path), old);
        }
    }
    ASSERT_TRUE(WriteIniValues(path, values));
    EXPECT_EQ(ReadFile(path), "[SMPC]\nInputDevice=0\nP2Enable=FALSE\n\n[DISP]\nFullScreenH=800\n");
}

// A line break in a section name, key or value would split the entry at the next start (the
// rest read as keys and sections of their own): the write is refused with its reason on
// stderr and in IniError, the file keeps its text, or stays missing, and a write of several
// values writes none of them.
TEST_F(IniFileTest, ALineBreakInANameOrValueIsRefusedAndTheFileKeepsItsText) {
    struct Case { IniValue entry; const char* reason; };
    const Case cases[] = {
        {{"BASEINFO", "DISK1IMG", "/games/x\nUSERDIR=..\\elsewhere"},
         "the value \"/games/x\\nUSERDIR=..\\elsewhere\" of DISK1IMG in [BASEINFO] holds a line break"},
        {{"BASEINFO", "DISK1IMG", "a\r\n[T]\r\nY=injected"},
         "the value \"a\\r\\n[T]\\r\\nY=injected\" of DISK1IMG in [BASEINFO] holds a line break"},
        {{"BASEINFO", "DISK1IMG", "ends in a break\r"},
         "the value \"ends in a break\\r\" of DISK1IMG in [BASEINFO] holds a line break"},
        {{"BASEINFO", "DISK1\nIMG", "x"}, "the key DISK1\\nIMG in [BASEINFO] holds a line break"},
        {{"BASE\rINFO", "DISK1IMG", "x"}, "the section name [BASE\\rINFO] holds a line break"},
    };
    const std::string path = folder / "BASE.INI";
    const std::string old = "[BASEINFO]\r\nUSERDIR=profiles\\saturn\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        for (bool isThere : {true, false}) {
            std::filesystem::remove(path);
            if (isThere) WriteFile(path, old);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(WriteIniValues(path, {{"BASEINFO", "AREA", "4"}, c.entry}));
            const std::string said = testing::internal::GetCapturedStderr();
            const std::string reason = "cannot write " + path + ": " + c.reason +
                                       ", which the next start would read as more than one line; it is left as it is";
            EXPECT_EQ(IniError(), reason);
            if (isThere) {
                EXPECT_NE(said.find(reason), std::string::npos) << said;
            }
            EXPECT_EQ(ListTree(folder.path), isThere ? "BASE.INI\n" : "");
            if (isThere) {
                EXPECT_EQ(ReadFile(path), old);
            }
            EXPECT_EQ(ReadIniText(path, "BASEINFO", "AREA", "none", 640), "none");
        }
    }
}

}  // namespace


namespace {

// A settings file is read and written only as a regular file or made where nothing is: every
// other shape at its name is refused with the reason, its keys fall back, and it stays.
TEST(IniFiles, RefuseEveryShapeThatIsNoSettingsFileAndLeaveIt) {
    for (const FileShape& shape : kFileShapes) {
        if (shape.family != FileShape::kUnusable && shape.family != FileShape::kReadOnly &&
            shape.family != FileShape::kFullDisk)
            continue;
        SCOPED_TRACE(shape.name);
        TempFolder folder;
        const MadeShape made = shape.Make(folder / "user.ini", folder / "base.ini");
        const FolderSnapshot before = SnapshotOf(folder.path);
        EXPECT_TRUE(InChildProcess(shape.fileSizeLimit, shape.asNobody, [&] {
            std::string problem;
            const bool isReadable = IsIniFileReadable(made.path, problem);
            const bool isSeenAsUnusable = shape.family != FileShape::kUnusable ||
                                          (!isReadable && problem.find(made.path) != std::string::npos);
            return isSeenAsUnusable && ReadIniText(made.path, "P1KeyMap", "UP", "none", 64) == "none" &&
                   !WriteIniText(made.path, "P1KeyMap", "UP", "99") && IniError().find(made.path) != std::string::npos;
        }));
        const FolderSnapshot after = SnapshotOf(folder.path);
        EXPECT_EQ(LostOrChanged(before, after), "");
        EXPECT_EQ(NewNames(before, after), "");
    }
}

}  // namespace
