#include "update/updater.h"

#include "platform/file_names.h"
#include "platform/instance_lock.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"
#include "tests/process_status.h"
#include "tests/update/folder_state.h"
#include "tests/update/rar_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

// The updater run in a folder of its own, with the loader's presence, the sleeps and the
// loader's start recorded instead of done.
class UpdaterTest : public ::testing::Test {
protected:
    UpdaterTest() { std::filesystem::create_directories(folder.path + "/loader"); }

    // Runs the updater with a loader that is there for the first presentFor lookups.
    int Run(int presentFor) {
        ScopedCurrentFolder inside(folder.path + "/loader");
        UpdaterServices services;
        services.findLoader = [&] { return lookups++ < presentFor ? 4242 : 0; };
        services.sleep = [&](int milliseconds) { sleeps.push_back(milliseconds); };
        services.startLoader = [&] { ++loaderStarts; };
        services.console = &console;
        return RunUpdater(services);
    }

    void WriteArchive(const std::vector<RarEntry>& entries, bool isHeaderBroken = false) {
        WriteFile(Loader("update.rar"), RarWriter::Archive(entries, isHeaderBroken));
    }

    std::string Loader(const std::string& name) const { return folder.path + "/loader/" + name; }
    std::string Log() const { return ReadFile(Loader("out.log.txt")); }

    // Everything in the loader's folder except the updater's own files.
    std::string Unpacked() const {
        std::string list;
        std::istringstream all(ListBelow(folder.path + "/loader"));
        for (std::string line; std::getline(all, line);)
            if (line != "update.rar" && line != "out.log.txt") list += line + "\n";
        return list;
    }

    TempFolder folder;
    std::ostringstream console;
    std::vector<int> sleeps;
    int lookups = 0, loaderStarts = 0;
};

TEST_F(UpdaterTest, LoaderGoneFirstUnpacksAfterThePauseAndStartsTheLoader) {
    WriteArchive({{"loader.txt", "new loader"}, {"data", "", 040755}, {"data/games.dat", "[T-1]\r\n"},
                  {"sounds\\deep\\a.wav", "RIFF"}});
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(Log(), "i: 0\r\nt: 0\r\n");
    EXPECT_EQ(sleeps, std::vector<int>{500});
    EXPECT_EQ(Unpacked(), "data\ndata/games.dat\nloader.txt\nsounds\nsounds/deep\nsounds/deep/a.wav\n");
    EXPECT_EQ(ReadFile(Loader("data/games.dat")), "[T-1]\r\n");
    EXPECT_EQ(ReadFile(Loader("sounds/deep/a.wav")), "RIFF");
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(loaderStarts, 1);
}

TEST_F(UpdaterTest, AnExistingFileIsReplacedWithTheEntrysBytesAndPermissions) {
    WriteFile(Loader("loader"), "old loader, a longer text than the new one");
    // A link in the folder is replaced by the entry, never written through.
    std::filesystem::create_directories(folder.path + "/outside");
    WriteFile(folder.path + "/outside/base.ini", "theirs");
    std::filesystem::create_symlink("../outside/base.ini", Loader("base.ini"));
    WriteArchive({{"loader", "#!/bin/sh\n", 0104755}, {"base.ini", "ours"}});
    EXPECT_EQ(Run(0), 0);
    EXPECT_EQ(console.str(), "");
    EXPECT_EQ(ReadFile(Loader("loader")), "#!/bin/sh\n");
    EXPECT_FALSE(std::filesystem::is_symlink(Loader("base.ini")));
    EXPECT_EQ(ReadFile(Loader("base.ini")), "ours");
    EXPECT_EQ(ReadFile(folder.path + "/outside/base.ini"), "theirs");
    struct stat info;
    ASSERT_EQ(::stat(Loader("loader").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);  // executable, but never set-user-id
}

TEST_F(UpdaterTest, TheWaitLogsEveryPollAndUnpacksOnlyWhenTheLoaderWentInTime) {
    struct Case {
        int presentFor;       // lookups that still find the loader, the first one included
        std::string lastLine;
        bool isUnpacked;
    };
    for (const Case& c : {Case{3, "t: 3", true}, Case{1000, "t: 1000", false},
                          Case{1001, "t: 1000", false}, Case{999, "t: 999", true}}) {
        SCOPED_TRACE(c.presentFor);
        std::filesystem::remove_all(folder.path + "/loader");
        std::filesystem::create_directories(folder.path + "/loader");
        WriteArchive({{"new.txt", "new"}});
        lookups = loaderStarts = 0;
        sleeps.clear();
        EXPECT_EQ(Run(c.presentFor), 0);

        std::string log = Log();
        int polls = std::min(c.presentFor, 1000);
        std::string expected = "i: 4242\r\n";
        for (int poll = 0; poll < polls; ++poll)
            expected += "i: " + std::string(poll + 1 < c.presentFor ? "4242" : "0") + " t: " +
                        std::to_string(poll) + "\r\n";
        expected += c.lastLine + "\r\n";
        EXPECT_EQ(log, expected);
        EXPECT_EQ(sleeps.size(), static_cast<size_t>(polls + 1));
        EXPECT_EQ(sleeps.front(), 10);
        EXPECT_EQ(sleeps.back(), 500);
        EXPECT_EQ(Unpacked(), c.isUnpacked ? "new.txt\n" : "");
        EXPECT_EQ(loaderStarts, 1);
    }
}

TEST_F(UpdaterTest, AnArchiveThatCannotBeReadIsTriedSixTimesThenTheLoaderStarts) {
    struct Case {
        std::string name;
        std::string archive;  // empty: no archive at all
        std::string text;     // written once per attempt
    };
    for (const Case& c : {Case{"missing", "", "\r\nCannot open update.rar"},
                          Case{"not RAR", "PK\x03\x04 a different kind of archive", "\r\nupdate.rar is not RAR archive"},
                          Case{"broken header", RarWriter::Archive({{"a.txt", "a"}}, true), "\r\nRar file header broken"}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Loader("update.rar"));
        if (!c.archive.empty()) WriteFile(Loader("update.rar"), c.archive);
        console.str("");
        loaderStarts = 0;
        EXPECT_EQ(Run(0), 0);
        std::string sixTimes;
        for (int attempt = 0; attempt < 6; ++attempt) sixTimes += c.text;
        EXPECT_EQ(console.str(), sixTimes);
        EXPECT_EQ(Unpacked(), "");
        EXPECT_EQ(loaderStarts, 1);
    }
}

TEST_F(UpdaterTest, AnEntryThatCannotBeWrittenEndsTheArchiveWithoutAnotherAttempt) {
    // A folder that holds a file stands where the first entry's file must go.
    std::filesystem::create_directories(Loader("busy.txt"));
    WriteFile(Loader("busy.txt/inside"), "kept");
    // An archive that ends inside its last entry's data.
    std::string cut = RarWriter::Archive({{"first.txt", "first"}, {"cut.txt", "cut short"}});
    cut.resize(cut.size() - 7 - 4);
    struct Case {
        std::string name;
        std::string archive;
        std::string failedEntry, text;
    };
    for (const Case& c : {Case{"uncreatable", RarWriter::Archive({{"busy.txt", "new"}, {"after.txt", "never"}}),
                               "busy.txt", "File create error"},
                          Case{"truncated", cut, "cut.txt", "CRC error"}}) {
        SCOPED_TRACE(c.name);
        WriteFile(Loader("update.rar"), c.archive);
        console.str("");
        loaderStarts = 0;
        EXPECT_EQ(Run(0), 0);
        EXPECT_EQ(console.str(), c.text);
        EXPECT_EQ(Log(), "i: 0\r\nt: 0\r\n" + c.failedEntry + ": " + c.text + "\r\n");
        EXPECT_EQ(loaderStarts, 1);
    }
    // Nothing of either archive is in place: not the entries after the failed one, nor those
    // before it.
    EXPECT_FALSE(PathExists(Loader("after.txt")));
    EXPECT_EQ(ReadFile(Loader("busy.txt/inside")), "kept");
    EXPECT_FALSE(PathExists(Loader("first.txt")));
}

TEST_F(UpdaterTest, EntriesThatWouldLeaveTheFolderOrAreNoPlainFilesAreRefused) {
    std::filesystem::create_directories(folder.path + "/outside");
    std::filesystem::create_directory_symlink(folder.path + "/outside", Loader("linked"));
    std::string absolute = folder.path + "/outside/absolute.txt";
    struct Case {
        RarEntry entry;
        std::string failedName;
    };
    for (const Case& c : {Case{{"../escape.txt", "x"}, "../escape.txt"},
                          Case{{"sub\\..\\..\\escape.txt", "x"}, "sub/../../escape.txt"},
                          Case{{absolute, "x"}, absolute},
                          Case{{"link", "../outside", 0120777}, "link"},
                          Case{{"linked/through.txt", "x"}, "linked/through.txt"},
                          Case{{"fifo", "", 0010644}, "fifo"},
                          Case{{"disk", "", 0060644}, "disk"}}) {
        SCOPED_TRACE(c.entry.name);
        WriteArchive({c.entry, {"after.txt", "never"}});
        console.str("");
        EXPECT_EQ(Run(0), 0);
        EXPECT_EQ(console.str(), "File create error");
        EXPECT_EQ(Log(), "i: 0\r\nt: 0\r\n" + c.failedName + ": File create error\r\n");
        EXPECT_EQ(Unpacked(), "linked\n");
        EXPECT_EQ(ListBelow(folder.path + "/outside"), "");
        EXPECT_EQ(ListBelow(folder.path), "loader\nloader/linked\nloader/out.log.txt\nloader/update.rar\noutside\n");
    }
}

// An archive may unpack only so much; an entry whose data is not what its header states is
// reported and leaves no file. The limits here are small ones, except for the first case.
TEST_F(UpdaterTest, EntriesPastTheLimitsOrUnlikeTheirHeadersLeaveNoFile) {
    const UnpackLimits small = {.totalBytes = 100, .entries = 3, .depth = 2};
    const UnpackLimits shallow = {.totalBytes = 100, .entries = 10, .depth = 2};
    const std::string sixty(60, 'x');
    struct Case {
        std::string name;
        std::vector<RarEntry> entries;
        UnpackLimits limits;
        std::string failedEntry, text, unpacked;
    };
    for (const Case& c : {
             Case{"claims a tebibyte", {{"huge.bin", "0123456789", 0100644, int64_t{1} << 40}}, {},
                  "huge.bin", "File create error", ""},
             Case{"claims more than it holds", {{"short.bin", "0123456789", 0100644, 1000}}, {},
                  "short.bin", "CRC error", ""},
             Case{"more bytes than allowed", {{"a.bin", sixty}, {"b.bin", sixty}}, small, "b.bin",
                  "File create error", ""},
             Case{"more entries than allowed", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}, small, "d",
                  "File create error", ""},
             Case{"more files and folders than allowed", {{"a/b/c.txt", "1"}, {"a/d.txt", "2"}}, small,
                  "a/d.txt", "File create error", ""},
             Case{"a folder entry counted once", {{"a/b.txt", "1"}, {"a", "", 040755}, {"a/", "", 040755}},
                  small, "", "", "a\na/b.txt\n"},
             Case{"deeper than allowed", {{"a/b/c.txt", "1"}, {"a/b/c/d.txt", "2"}}, shallow, "a/b/c/d.txt",
                  "File create error", ""},
         }) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Loader(""));
        std::filesystem::create_directories(Loader(""));
        WriteArchive(c.entries);
        console.str("");
        std::vector<std::string> failures;
        {
            ScopedCurrentFolder inside(Loader(""));
            EXPECT_EQ(UnpackArchive("update.rar", console,
                                    [&](const std::string& entry, std::string_view why) {
                                        failures.push_back(entry + ": " + std::string(why));
                                    },
                                    c.limits),
                      1);
        }
        EXPECT_EQ(console.str(), c.text);
        EXPECT_EQ(failures, c.text.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.failedEntry + ": " + c.text});
        EXPECT_EQ(Unpacked(), c.unpacked);
    }
}

// An update goes in whole or not at all: an archive refused anywhere, at the real limits,
// leaves the loader's folder as it was (no entry before the refusal in place, no staging
// folder left), and the loader is started on its old files.
TEST_F(UpdaterTest, ARefusedArchiveLeavesTheLoadersFolderAsItWas) {
    // Every file, folder and link of the loader's folder but the updater's own, with the files' bytes.
    const auto snapshot = [&] { return FolderState(Loader(""), {"update.rar", "out.log.txt"}); };
    const std::vector<RarEntry> update = {{"loader", "new loader", 0100755}, {"data/games.dat", "new"}};
    const auto withUpdate = [&](std::vector<RarEntry> more) {
        more.insert(more.begin(), update.begin(), update.end());
        return RarWriter::Archive(more);
    };
    std::vector<RarEntry> many;  // with the update's two files, 10,001 entries
    for (int i = 0; i < 9999; ++i) many.push_back({"many/" + std::to_string(i), ""});
    // With the update's two files, 9,993 entries: the last makes 15 folders and a file, which
    // come to more than 10,000 files and folders.
    std::vector<RarEntry> deep(many.begin(), many.begin() + 9990);
    deep.push_back({"deep/1/2/3/4/5/6/7/8/9/10/11/12/13/14/x", ""});
    std::string cut = withUpdate({{"data/more.dat", "cut short"}});
    cut.resize(cut.size() - 7 - 4);
    struct Case {
        std::string name;
        std::string archive;
        std::string text;        // on the console
        std::string logged;      // the failure line of the log, "" for none
    };
    const Case cases[] = {
        // The files and folders made come to 10,000 before the entries do.
        {"10,001 entries", withUpdate(many), "File create error", "many/9996: File create error"},
        {"folders that come to more than allowed", withUpdate(deep), "File create error",
         "deep/1/2/3/4/5/6/7/8/9/10/11/12/13/14/x: File create error"},
        {"a broken entry after the new files", cut, "CRC error", "data/more.dat: CRC error"},
        {"a broken entry of an older file's name",
         [&] {
             std::string archive = RarWriter::Archive({{"data/games.dat", "new and longer"}});
             archive.resize(archive.size() - 7 - 4);
             return archive;
         }(),
         "CRC error", "data/games.dat: CRC error"},
        {"an entry stating 0 bytes over 100 bytes of data", withUpdate({{"zero.bin", std::string(100, 'z'), 0100644, 0}}),
         [] {
             std::string sixTimes;
             for (int attempt = 0; attempt < 6; ++attempt) sixTimes += "\r\nRar file header broken";
             return sixTimes;
         }(),
         ""},
        {"a folder where the last file must go", withUpdate({{"busy", "new"}}), "File create error",
         "busy: File create error"},
        {"a link where a folder must go", withUpdate({{"linked/x", "x"}}), "File create error",
         "linked/x: File create error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(Loader(""));
        std::filesystem::create_directories(Loader("data"));
        std::filesystem::create_directories(Loader("busy"));
        WriteFile(Loader("loader"), "old loader");
        WriteFile(Loader("data/games.dat"), "old");
        std::filesystem::create_directory_symlink("data", Loader("linked"));
        const std::string before = snapshot();
        WriteFile(Loader("update.rar"), c.archive);
        console.str("");
        loaderStarts = 0;
        EXPECT_EQ(Run(0), 0);
        EXPECT_EQ(console.str(), c.text);
        std::string log = "i: 0\r\nt: 0\r\n";
        if (!c.logged.empty()) log += c.logged + "\r\n";
        EXPECT_EQ(Log(), log);
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(loaderStarts, 1);
    }
}

// A move into place that fails half-way (a folder the updater may not write, for a user
// other than root) puts back what had moved before it.
TEST_F(UpdaterTest, AMoveThatFailsPutsBackTheFilesMovedBeforeIt) {
    WriteFile(Loader("loader"), "old loader");
    std::filesystem::create_directories(Loader("locked"));
    WriteArchive({{"loader", "new loader"}, {"fresh/new.txt", "new"}, {"locked/new.txt", "new"}});
    if (::geteuid() == 0) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(folder.path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(Loader("locked").c_str(), 0555), 0);
    EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, [&] {
        return Run(0) == 0 && console.str() == "File create error" &&
               Log() == "i: 0\r\nt: 0\r\nlocked/new.txt: File create error\r\n";
    }));
    ::chmod(Loader("locked").c_str(), 0755);
    EXPECT_EQ(Unpacked(), "loader\nlocked\n");
    EXPECT_EQ(ReadFile(Loader("loader")), "old loader");
}

TEST_F(UpdaterTest, ALogThatCannotBeWrittenEndsTheRunAtOnce) {
    std::filesystem::create_directories(Loader("out.log.txt"));
    WriteArchive({{"new.txt", "new"}});
    EXPECT_EQ(Run(0), 1);
    EXPECT_FALSE(PathExists(Loader("new.txt")));
    EXPECT_EQ(loaderStarts, 0);
}

TEST(UpdaterTestFixtures, TheTestArchivesAreRarArchivesToAnotherReader) {
    TempFolder folder;
    WriteFile(folder / "update.rar", RarWriter::Archive({{"data", "", 040755}, {"data/games.dat", "[T-1]\r\n"}}));
    std::string listing = folder / "listing.txt";
    ASSERT_EQ(std::system(("lsar '" + folder / "update.rar" + "' > '" + listing + "' 2>&1").c_str()), 0)
        << ReadFile(listing);
    std::string list = ReadFile(listing);
    EXPECT_NE(list.find("RAR"), std::string::npos) << list;
    EXPECT_NE(list.find("data/games.dat"), std::string::npos) << list;
}

// The built program, as the loader leaves it: copied into the loader's folder beside a
// loader that notes its start, while the test holds the loader's presence for a while.
TEST(UpdateProgram, WaitsForTheLoaderThenUnpacksAndStartsTheLoaderBesideIt) {
    TempFolder folder;
    std::string runtime = folder / "run", home = folder / "loader";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(home);
    ScopedVariable runtimeFolder("XDG_RUNTIME_DIR", runtime.c_str());
    std::filesystem::copy_file(VESTREL_BINARY_DIR "/bin/update", home + "/update");
    WriteFile(home + "/loader", "#!/bin/sh\necho \"$PWD $#\" > started.txt\n");
    std::filesystem::permissions(home + "/loader", std::filesystem::perms::owner_all);
    WriteFile(home + "/update.rar", RarWriter::Archive({{"bin/new.txt", "new"}}));

    std::unique_ptr<NamedLock> presence = NamedLock::Acquire(LoaderPresenceName);
    ASSERT_NE(presence, nullptr);
    std::string command = "cd '" + home + "' && ./update 0.8.3c > console.txt";
    std::thread updater([&] { EXPECT_EQ(std::system(command.c_str()), 0); });
    // The presence goes once the updater has seen it on a few polls.
    std::string seen = "i: " + std::to_string(::getpid()) + " t: 2\r\n";
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(home + "/out.log.txt").find(seen) != std::string::npos; }));
    presence.reset();
    updater.join();

    std::string log = ReadFile(home + "/out.log.txt");
    EXPECT_TRUE(log.starts_with("i: " + std::to_string(::getpid()) + "\r\n")) << log;
    EXPECT_NE(log.find(seen), std::string::npos) << log;
    EXPECT_NE(log.find("\r\ni: 0 t: "), std::string::npos) << log;
    EXPECT_EQ(ReadFile(home + "/bin/new.txt"), "new");
    EXPECT_EQ(ReadFile(home + "/console.txt"), "");
    // The loader the updater starts again runs on its own: its file is there once it ran.
    EXPECT_TRUE(WaitUntil([&] { return !ReadFile(home + "/started.txt").empty(); }));
    EXPECT_EQ(ReadFile(home + "/started.txt"), home + " 0\n");
}

}  // namespace
