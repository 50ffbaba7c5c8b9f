#include "platform/profile.h"

#include "platform/file_names.h"

#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"
#include "tests/xorshift.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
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

// A UTF-8 byte-order mark is read as nothing: the first section is found, an edit changes its
// key rather than adding the section a second time, and the mark stays at the start.
TEST(IniDocument, AByteOrderMarkIsReadAsNothingAndKept) {
    const std::string mark = "\xEF\xBB\xBF";
    struct Case { std::string text; const char* section; const char* key; std::optional<std::string> found; std::string edited; };
    const Case cases[] = {
        {mark + "[Mloader]\r\nversion=0.8.3c\r\n", "Mloader", "version", "0.8.3c", mark + "[Mloader]\r\nversion=1\r\n"},
        {mark + "[P1KeyMap]\nUP=57\n", "P1KeyMap", "DOWN", std::nullopt, mark + "[P1KeyMap]\nUP=57\nDOWN=1\n"},
        {mark + "  [P1KeyMap]\nUP=57\n", "p1keymap", "UP", "57", mark + "  [P1KeyMap]\nUP=1\n"},
        {mark, "A", "x", std::nullopt, mark + "[A]\nx=1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        IniDocument document(c.text);
        EXPECT_EQ(document.Find(c.section, c.key), c.found);
        EXPECT_EQ(document.Text(), c.text);
        document.Set(c.section, c.key, "1");
        EXPECT_EQ(document.Text(), c.edited);
    }
}

// A value the reader would give back otherwise is stored in double quotes, which the reader
// removes and nothing more; any other value is stored as it is. A new key and a replaced one
// are stored alike.
TEST(IniDocument, ValuesAreStoredSoTheReadGivesThemBack) {
    struct Case { std::string value; std::string line; };
    const Case cases[] = {
        {"game.bin", "K=game.bin"},
        {"game.bin ", "K=\"game.bin \""},
        {"\tgame.bin", "K=\"\tgame.bin\""},
        {"x\f", "K=\"x\f\""},
        {"\vx\v", "K=\"\vx\v\""},
        {"   ", "K=\"   \""},
        {"", "K="},
        {"\"quoted\"", "K=\"\"quoted\"\""},
        {"'single'", "K=\"'single'\""},
        {"\" x\"", "K=\"\" x\"\""},
        {"\"", "K=\""},            // one quote is no pair
        {"\"mixed'", "K=\"mixed'"},
        {"a \"b\" c", "K=a \"b\" c"},
        {"=x;[y]", "K==x;[y]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        for (const char* old : {"", "[S]\nK=old\n"}) {
            IniDocument document(old);
            document.Set("S", "K", c.value);
            EXPECT_EQ(document.Text(), "[S]\n" + c.line + "\n");
            EXPECT_EQ(IniDocument(document.Text()).Find("S", "K"), c.value);
        }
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
    std::string stored = JoinPath(folder.path, HostPath("profiles\\saturn\\USER.INI"));
    EXPECT_EQ(ReadIniText(stored, "SMPC", "P2Enable", "", 640), "TRUE");
    ASSERT_TRUE(WriteIniText(stored, "SMPC", "P2Enable", "FALSE"));
    EXPECT_EQ(ReadFile(folder / "Profiles/Saturn/user.ini"), "[SMPC]\r\nP2Enable=FALSE\r\n");
    EXPECT_EQ(ListTree(folder.path), "Profiles\nProfiles/Saturn\nProfiles/Saturn/user.ini\nwin.ini\n");
}

// A '\' in a folder's name is part of the name: the file is read and written in that folder.
TEST_F(IniFileTest, AFolderNameWithABackslashIsOneFolder) {
    const std::string inside = folder / kBackslashFolder;
    std::filesystem::create_directories(inside);
    WriteFile(inside + "/base.ini", "[BASEINFO]\nAREA=12\n");
    EXPECT_EQ(ReadIniInt(inside + "/BASE.INI", "BASEINFO", "AREA", 1), 12);
    ASSERT_TRUE(WriteIniText(inside + "/base.ini", "BASEINFO", "AREA", "4"));
    EXPECT_EQ(ReadFile(inside + "/base.ini"), "[BASEINFO]\nAREA=4\n");
    EXPECT_EQ(ListTree(folder.path), std::string(kBackslashFolder) + "\n" + kBackslashFolder + "/base.ini\n");
}

// A settings file saved as UTF-16 with its mark is read as its 8-bit text would be, and a
// write keeps it UTF-16 in the same byte order behind the same mark.
TEST_F(IniFileTest, SettingsInUtf16AreReadAndWrittenBackInTheirEncoding) {
    const std::string path = folder / "user.ini";
    for (const SettingsEncoding& encoding : kSettingsEncodings) {
        SCOPED_TRACE(encoding.name);
        WriteFile(path, encoding.Encode("; réglages \xF0\x9F\x8E\xAE\r\n[P1KeyMap]\r\nUP=57\r\n[DISP]\r\nTitle=\"ゲーム\"\r\n"));
        EXPECT_EQ(ReadIniText(path, "p1keymap", "up", "none", 64), "57");
        EXPECT_EQ(ReadIniText(path, "DISP", "Title", "none", 64), "ゲーム");
        std::string problem;
        EXPECT_TRUE(IsIniFileReadable(path, problem)) << problem;
        ASSERT_TRUE(WriteIniValues(path, {{"P1KeyMap", "DOWN", "31"}, {"DISP", "Title", "ü"}}));
        EXPECT_EQ(ReadFile(path), encoding.Encode("; réglages \xF0\x9F\x8E\xAE\r\n[P1KeyMap]\r\nUP=57\r\nDOWN=31\r\n"
                                                  "[DISP]\r\nTitle=ü\r\n"));
        // A new file in UTF-16 is the only one of its kind: a new file is 8-bit.
        std::filesystem::remove(path);
    }
}

// Bytes that are no text of either encoding are never read as a file without keys: the file
// is refused with the reason, every key falls back, no write replaces it. So is a value a
// UTF-16 file cannot hold (bytes that are no UTF-8, as in a folder name of another code page).
TEST_F(IniFileTest, TextsInNoEncodingAreRefusedAndLeftAsTheyAre) {
    const std::string path = folder / "win.ini";
    const std::string utf16 = kSettingsEncodings[0].Encode("[Mloader]\r\nversion=0.8.3c\r\n");
    struct Case { const char* what; std::string bytes; const char* problem; };
    const Case cases[] = {
        {"UTF-16 cut in half a character", utf16.substr(0, utf16.size() - 1), "ends in half a character"},
        {"a first half of a pair alone", utf16 + std::string("\x3D\xD8\x41\x00", 4), "half of a character pair (D83D)"},
        {"a second half of a pair alone", std::string("\xFE\xFF\xDC\x00", 4), "half of a character pair (DC00)"},
        {"UTF-16 without its mark", utf16.substr(2), "NUL character"},
        {"a NUL in 8-bit text", std::string("[Mloader]\nversion=0.8") + '\0' + "3c\n", "NUL character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path, c.bytes);
        std::string problem;
        EXPECT_FALSE(IsIniFileReadable(path, problem));
        EXPECT_EQ(problem.find(path + " cannot be read as settings: "), 0u) << problem;
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_EQ(ReadIniText(path, "Mloader", "version", "none", 64), "none");
        EXPECT_FALSE(WriteIniText(path, "Mloader", "version", "0.9"));
        EXPECT_EQ(ReadFile(path), c.bytes);
    }
    WriteFile(path, utf16);
    EXPECT_FALSE(WriteIniText(path, "Mloader", "Vestrel", "/games/caf\xE9/"));
    EXPECT_EQ(IniError(), "cannot write " + path + ": the byte E9 of its new text is no UTF-8 text, which UTF-16 "
                          "cannot hold; it is left as it is");
    EXPECT_EQ(ReadFile(path), utf16);
}

// Two writers naming one missing file in two letter cases make one file: the second finds the
// file the first made in its turn. The second here names USER.INI while user.ini is made
// during its wait for the folder's turn.
TEST_F(IniFileTest, WritersNamingOneFileInTwoLetterCasesMakeOneFile) {
    const int held = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto folderDescriptors = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == folder.path) ++count;
        }
        return count;
    };
    const int before = folderDescriptors();
    bool isWritten = false;
    std::thread second([&] { isWritten = WriteIniText(folder / "USER.INI", "SMPC", "P2Enable", "TRUE"); });
    // The second writer opens the folder to wait for its turn.
    while (folderDescriptors() == before) std::this_thread::yield();
    WriteFile(folder / "user.ini", "[P1KeyMap]\nUP=57\n");
    ::close(held);
    second.join();
    EXPECT_TRUE(isWritten);
    EXPECT_EQ(ListTree(folder.path), "user.ini\n");
    EXPECT_EQ(ReadFile(folder / "user.ini"), "[P1KeyMap]\nUP=57\n\n[SMPC]\nP2Enable=TRUE\n");
}

// A link to a descriptor's name, directly or by another link, is refused as that name is:
// the file the descriptor is open on would keep the old text.
TEST_F(IniFileTest, ALinkToAnOpenFilesNameIsRefusedAsThatNameIs) {
    const std::string kept = folder / "kept.ini";
    WriteFile(kept, "[P1KeyMap]\nUP=57\n");
    const int descriptor = ::open(kept.c_str(), O_RDONLY);
    const std::string open = "/proc/self/fd/" + std::to_string(descriptor);
    std::filesystem::create_symlink(open, folder / "user.ini");
    std::filesystem::create_symlink("user.ini", folder / "again.ini");
    for (const std::string& name : {folder / "user.ini", folder / "again.ini"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadIniText(name, "P1KeyMap", "UP", "none", 64), "57");
        EXPECT_FALSE(WriteIniText(name, "P1KeyMap", "UP", "99"));
        EXPECT_EQ(IniError(), "cannot write " + name + ": it is a link to " + open +
                                  ", an open file's name, which would keep the old text; it is left as it is");
    }
    ::close(descriptor);
    EXPECT_EQ(ReadFile(kept), "[P1KeyMap]\nUP=57\n");
    const FolderSnapshot after = SnapshotOf(folder.path);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("user.ini"), "mode 511 link to " + open);
    EXPECT_EQ(after.at("again.ini"), "mode 511 link to user.ini");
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
        // A file read is filled with a comment; a larger one is sparse, the rest NUL bytes.
        WriteFile(path, c.isRead ? text + std::string(c.size - text.size(), ';') : text);
        std::filesystem::resize_file(path, c.size);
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

    // Many other files read between them (a test's folders) leave the two kept.
    for (int i = 0; i < 40; ++i) {
        const std::string other = folder / ("other" + std::to_string(i) + ".ini");
        WriteFile(other, "[A]\nx=1\n");
        EXPECT_EQ(ReadIniInt(other, "A", "x", -1), 1);
        EXPECT_EQ(ReadIniInt(user, "SMPC", "InputDevice", -1), 3);
        EXPECT_EQ(ReadIniInt(base, "BASEINFO", "AREA", -1), 2);
    }
    EXPECT_EQ(IniFilesParsed() - before, 3u + 40u);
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

// An entry the next read would take otherwise is refused with its reason on stderr and in
// IniError: a line break would split it at the next start (the rest read as keys and sections
// of their own), a NUL ends the text, ']' ends a section's name, '=' a key, and a key beginning
// with '[' or ';' reads as a section's header or a comment. The file keeps its text, or stays
// missing, and a write of several values writes none of them. Names that only come near are
// stored and read back.
TEST_F(IniFileTest, AnEntryTheNextReadWouldTakeOtherwiseIsRefusedAndTheFileKeepsItsText) {
    const std::string breaks = " holds a line break, which the next start would read as more than one line";
    const std::string nul = " holds a NUL byte, at which a reader of the file's text would take it to end";
    struct Case { IniValue entry; std::string reason; };
    const Case cases[] = {
        {{"BASEINFO", "DISK1IMG", "/games/x\nUSERDIR=..\\elsewhere"},
         "the value \"/games/x\\nUSERDIR=..\\elsewhere\" of DISK1IMG in [BASEINFO]" + breaks},
        {{"BASEINFO", "DISK1IMG", "a\r\n[T]\r\nY=injected"},
         "the value \"a\\r\\n[T]\\r\\nY=injected\" of DISK1IMG in [BASEINFO]" + breaks},
        {{"BASEINFO", "DISK1IMG", "ends in a break\r"}, "the value \"ends in a break\\r\" of DISK1IMG in [BASEINFO]" + breaks},
        {{"BASEINFO", "DISK1\nIMG", "x"}, "the key DISK1\\nIMG in [BASEINFO]" + breaks},
        {{"BASE\rINFO", "DISK1IMG", "x"}, "the section name [BASE\\rINFO]" + breaks},
        {{"BASEINFO", "DISK1IMG", std::string("/games/a\0.bin", 13)}, "the value \"/games/a\\0.bin\" of DISK1IMG in [BASEINFO]" + nul},
        {{"BASEINFO", std::string("AREA\0", 5), "4"}, "the key AREA\\0 in [BASEINFO]" + nul},
        {{std::string("BASE\0INFO", 9), "AREA", "4"}, "the section name [BASE\\0INFO]" + nul},
        {{"[BASEINFO]", "AREA", "4"}, "the section name [[BASEINFO]] holds ']', where the next read would end the name"},
        {{"BASEINFO", "AREA=4", "x"},
         "the key AREA=4 in [BASEINFO] holds '=', where the next read would end the key and begin its value"},
        {{"BASEINFO", "[T]", "x"}, "the key [T] in [BASEINFO] begins with '[', which the next read would take for a section's header"},
        {{"BASEINFO", " \t[T", "x"},
         "the key  \t[T in [BASEINFO] begins with '[', which the next read would take for a section's header"},
        {{"BASEINFO", ";AREA", "4"}, "the key ;AREA in [BASEINFO] begins with ';', which the next read would take for a comment"},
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
            const std::string reason = "cannot write " + path + ": " + c.reason + "; it is left as it is";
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
    const IniValue nearly[] = {
        {"BASE[INFO", "AREA", "4"}, {";BASEINFO", "AREA", "4"}, {"BASE=INFO", "AREA", "4"},
        {"BASEINFO", "AREA]", "4"}, {"BASEINFO", "AR[EA", "4"}, {"BASEINFO", "AREA;", "4"},
    };
    for (const IniValue& entry : nearly) {
        SCOPED_TRACE(entry.section + " " + entry.key);
        ASSERT_TRUE(WriteIniValues(path, {entry}));
        EXPECT_EQ(IniDocument(ReadFile(path)).Find(entry.section, entry.key), entry.value);
    }
}

// Names are ASCII-case-blind and their blanks at either end are dropped, so this is the name
// two writes must share to store the same key.
std::string FoldedName(std::string_view name) {
    const size_t first = name.find_first_not_of(" \t\f\v");
    if (first == std::string_view::npos) return {};
    std::string folded(name.substr(first, name.find_last_not_of(" \t\f\v") - first + 1));
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return folded;
}

// Writes of random entries, one to three at a time, drawn from the characters the rules turn on,
// into a file with and one without a byte-order mark: each write is refused whole, leaving the
// file as it was, or every entry it stored reads back equal, through the reads and from the
// file's text parsed anew, then and after all later writes.
TEST_F(IniFileTest, EveryEntryAWriteAcceptsReadsBackEqual) {
    const std::string alphabet = " \t\f\v\"'=[];aAbB1\\\xEF\xBB\xBF";
    const std::string path = folder / "USER.INI";
    for (const uint32_t seed : {1u, 0x9E3779B9u, 20261218u}) {
        SCOPED_TRACE(seed);
        XorShift32 random{seed};
        const auto text = [&](uint32_t longest) {
            std::string drawn;
            for (uint32_t n = random() % (longest + 1); n > 0; --n)
                drawn += random() % 40 == 0 ? "\r\n\0"[random() % 3] : alphabet[random() % alphabet.size()];
            return drawn;
        };
        WriteFile(path, seed & 1 ? "\xEF\xBB\xBF[SMPC]\r\nP2Enable=TRUE\r\n" : "");
        testing::internal::CaptureStderr();  // the refusals' reasons
        std::map<std::pair<std::string, std::string>, IniValue> stored;  // by folded names
        int accepted = 0, refused = 0;
        for (int write = 0; write < 300; ++write) {
            std::vector<IniValue> entries(1 + random() % 3);
            for (IniValue& entry : entries) entry = {text(4), text(4), text(8)};
            const std::string before = ReadFile(path);
            if (!WriteIniValues(path, entries)) {
                ++refused;
                EXPECT_EQ(ReadFile(path), before);
                continue;
            }
            ++accepted;
            for (const IniValue& entry : entries) stored[{FoldedName(entry.section), FoldedName(entry.key)}] = entry;
            const IniDocument reread(ReadFile(path));
            for (const IniValue& entry : entries) {
                const IniValue& last = stored[{FoldedName(entry.section), FoldedName(entry.key)}];
                EXPECT_EQ(ReadIniText(path, entry.section, entry.key, "\r", SIZE_MAX), last.value) << testing::PrintToString(entry.key);
                EXPECT_EQ(reread.Find(entry.section, entry.key), last.value) << testing::PrintToString(entry.key);
            }
        }
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFile(path).starts_with("\xEF\xBB\xBF"), bool(seed & 1));
        const IniDocument reread(ReadFile(path));
        for (const auto& [names, entry] : stored) {
            EXPECT_EQ(ReadIniText(path, entry.section, entry.key, "\r", SIZE_MAX), entry.value);
            EXPECT_EQ(reread.Find(entry.section, entry.key), entry.value)
                << testing::PrintToString(entry.section) << " " << testing::PrintToString(entry.key);
        }
        // The draw reaches both outcomes often.
        EXPECT_GT(accepted, 60);
        EXPECT_GT(refused, 30);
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

// Another name of a settings file, or its name in another letter case, is the same settings
// file: a read through it gives the file's keys and a write changes the file it names, read
// back through every name, with every link left as it was and nothing left beside it. A file
// with another name of its own (a hard link) is refused with the reason, as the new text in
// place of one name would leave the other holding the old; a refused entry leaves the file.
TEST(IniFiles, AnotherNameOfASettingsFileReadsAndWritesThatFile) {
    const std::string old = "[P1KeyMap]\r\nUP=57\r\n";
    for (const FileShape& shape : kFileShapes) {
        if (shape.family != FileShape::kNamesKeptFile && shape.family != FileShape::kKeptInOtherCase &&
            shape.family != FileShape::kRefusedRun)
            continue;
        SCOPED_TRACE(shape.name);
        TempFolder folder;
        const std::string kept = folder / "user.ini";
        WriteFile(kept, old);
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path);  // for a name by /proc/self/cwd
        const MadeShape made = shape.Make(folder / "other.ini", kept);
        if (shape.family == FileShape::kRefusedRun) {
            EXPECT_FALSE(WriteIniText(made.path, "P1KeyMap", "UP=", "99"));
            EXPECT_EQ(ReadFile(made.path), "a user's own file");
            std::filesystem::current_path(previous);
            continue;
        }
        FolderSnapshot before = SnapshotOf(folder.path);
        struct stat info;
        const bool isHardLinked = ::stat(kept.c_str(), &info) == 0 && info.st_nlink > 1;
        const bool isOpenFile = made.path.starts_with("/proc/self/fd/");
        const bool isRefused = isHardLinked || isOpenFile;
        EXPECT_EQ(ReadIniText(made.path, "p1keymap", "up", "none", 64), "57");
        EXPECT_EQ(WriteIniText(made.path, "P1KeyMap", "UP", "99"), !isRefused);
        const std::string written = isRefused ? "57" : "99";
        for (const std::string& name : {made.path, kept})
            EXPECT_EQ(ReadIniText(name, "P1KeyMap", "UP", "none", 64), written) << name;
        EXPECT_EQ(IniDocument(ReadFile(kept)).Find("P1KeyMap", "UP"), written);
        if (isRefused) {
            const std::string reason = isHardLinked ? "the file has 2 names (hard links), and its other names would keep the old text"
                                                    : "the name is an open file's, which would keep the old text";
            EXPECT_EQ(IniError(), "cannot write " + made.path + ": " + reason + "; it is left as it is");
        }
        std::filesystem::current_path(previous);
        FolderSnapshot after = SnapshotOf(folder.path);
        if (!isRefused) before.erase("user.ini"), after.erase("user.ini");
        EXPECT_EQ(LostOrChanged(before, after), "");
        EXPECT_EQ(NewNames(before, after), "");
    }
}

}  // namespace
