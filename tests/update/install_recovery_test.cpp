// An update killed or failing at any change it makes on disk: the loader's folder comes back
// wholly old or wholly new at the next start of the loader or of the updater, and no staging
// folder is left.

#include "update/updater.h"

#include "tests/platform/temp_folder.h"
#include "tests/update/folder_state.h"
#include "tests/update/rar_writer.h"
#include "tests/xorshift.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The changes a run makes, by their names, and what the hook does at one of them.
struct ChangeScript {
    int killAt = 0;  // the change (counted from 1) before which the process kills itself; 0: none
    int failAt = 0;  // the change that fails with EIO; 0: none
    // Changes refused with EINVAL, as a file system without them refuses them.
    std::set<std::string> unsupported;
    std::vector<std::string> seen;  // "change path", in order

    DiskChangeHook Hook() {
        return [this](std::string_view change, const std::string& path) {
            if (unsupported.count(std::string(change))) return EINVAL;
            seen.push_back(std::string(change) + " " + path);
            const int number = int(seen.size());
            if (number == killAt) ::raise(SIGKILL);
            return number == failAt ? EIO : 0;
        };
    }
};

// How the file systems of the cases move files: with both renames of their own, without the
// exchange (the replaced file is moved aside first), and with neither (new files are linked).
const std::vector<std::pair<std::string, std::set<std::string>>> kFileSystems = {
    {"exchange", {}},
    {"no exchange", {"exchange"}},
    {"no exchange nor no-replace rename", {"exchange", "rename-no-replace"}},
};

class InstallRecoveryTest : public ::testing::Test {
protected:
    InstallRecoveryTest() {
        archive = RarWriter::Archive({{"loader", "new loader", 0100755},
                                      {"data/games.dat", "new games"},
                                      {"data/more.dat", "more"},
                                      {"sounds/deep/a.wav", "RIFF a"},
                                      {"sounds/b.wav", "RIFF b"},
                                      {"base.ini", "new base"},
                                      {"readme.txt", "new readme"}});
        Reset();
        oldState = State();
        // The whole update, once, as a start of the updater makes it.
        std::ostringstream console;
        EXPECT_EQ(RunIn({}, console), 0);
        EXPECT_EQ(console.str(), "");
        newState = State();
        Reset();
    }

    // The loader's folder with its old files: the loader, a data folder with one file the
    // update replaces and one it keeps, and a link the update replaces.
    void Reset() {
        fs::remove_all(home);
        fs::create_directories(home + "/data");
        WriteFile(home + "/loader", "old loader");
        WriteFile(home + "/data/games.dat", "old games");
        WriteFile(home + "/data/keep.txt", "kept");
        fs::create_symlink("data/keep.txt", home + "/base.ini");
        WriteFile(home + "/update.rar", archive);
    }

    std::string State() const { return FolderState(home, {"update.rar", "out.log.txt"}); }
    // The state without the staging folders: what the loader would run on.
    std::string VisibleState() const {
        std::set<std::string> excluded = {"update.rar", "out.log.txt"};
        for (const auto& entry : fs::directory_iterator(home))
            if (entry.path().filename().string().starts_with(".update-staging-"))
                excluded.insert(entry.path().filename().string());
        return FolderState(home, excluded);
    }

    // The updater's run after the loader has gone, in the loader's folder; its exit code.
    int RunIn(DiskChangeHook hook, std::ostream& console) {
        ScopedCurrentFolder inside(home);
        UpdaterServices services;
        services.findLoader = [] { return 0; };
        services.sleep = [](int) {};
        services.startLoader = [] {};
        services.console = &console;
        services.beforeDiskChange = std::move(hook);
        return RunUpdater(services);
    }

    // Runs body in a child process; true when the child was killed by SIGKILL, false when it
    // ended on its own.
    static bool KilledInChild(const std::function<void()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            body();
            ::_exit(0);
        }
        int status = 0;
        EXPECT_EQ(::waitpid(child, &status, 0), child);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Whether the updater, run in a child process, was killed before its change killAt.
    bool KilledAt(int killAt, const std::set<std::string>& unsupported) {
        ChangeScript script;
        script.unsupported = unsupported;
        script.killAt = killAt;
        return KilledInChild([&] {
            std::ostringstream console;
            RunIn(script.Hook(), console);
        });
    }

    // Kills the updater after its last move, before the install is done.
    bool KilledBeforeTheInstallIsDone() {
        int commit = 0;
        WholeRun({}, commit);
        return KilledAt(commit, {});
    }

    // The staging folders left in the loader's folder, and whether one holds a journal.
    std::vector<std::string> StagingFolders(bool& hasJournal) const {
        std::vector<std::string> names;
        hasJournal = false;
        for (const auto& entry : fs::directory_iterator(home)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(".update-staging-")) continue;
            names.push_back(name);
            hasJournal = hasJournal || fs::exists(entry.path() / "journal");
        }
        return names;
    }

    // The changes of a whole run on this file system, and the number of the change that makes
    // the install done (the journal's removal).
    std::vector<std::string> WholeRun(const std::set<std::string>& unsupported, int& commit) {
        ChangeScript script;
        script.unsupported = unsupported;
        std::ostringstream console;
        EXPECT_EQ(RunIn(script.Hook(), console), 0);
        EXPECT_EQ(State(), newState);
        commit = 0;
        for (size_t i = 0; i < script.seen.size(); ++i)
            if (script.seen[i].starts_with("unlink ") && script.seen[i].ends_with("/journal")) commit = int(i + 1);
        EXPECT_GT(commit, 0);
        Reset();
        return script.seen;
    }

    // Every run forces its files to the disk twice over; in memory, where the system has a
    // folder there, the hundreds of runs here flush nobody else's files.
    ScopedVariable inMemory{"TMPDIR", fs::is_directory("/dev/shm") ? "/dev/shm" : std::getenv("TMPDIR")};
    TempFolder temp;
    std::string home = temp / "loader";
    std::string archive;
    std::string oldState, newState;
};

TEST_F(InstallRecoveryTest, TheFixtureUpdateReplacesAddsAndKeeps) {
    EXPECT_EQ(oldState, "base.ini -> data/keep.txt\ndata/\ndata/games.dat=old games\ndata/keep.txt=kept\n"
                        "loader=old loader\n");
    EXPECT_EQ(newState, "base.ini=new base\ndata/\ndata/games.dat=new games\ndata/keep.txt=kept\n"
                        "data/more.dat=more\nloader=new loader\nreadme.txt=new readme\nsounds/\nsounds/b.wav=RIFF b\n"
                        "sounds/deep/\nsounds/deep/a.wav=RIFF a\n");
}

// The updater killed before each of its changes on disk in turn, on each kind of file system.
// Right after the kill the folder is old or new unless a journal is there to settle it; the
// next start of the loader makes it old when the kill came before the install was done and new
// after, and may itself be killed and started again; the next start of the updater installs
// the update. No staging folder is left.
TEST_F(InstallRecoveryTest, AKillAtAnyChangeIsSettledByTheNextStart) {
    XorShift32 random{20261217};
    for (const auto& [fileSystem, unsupported] : kFileSystems) {
        int commit = 0;
        const std::vector<std::string> changes = WholeRun(unsupported, commit);
        for (int killAt = 1; killAt <= int(changes.size()); ++killAt) {
            SCOPED_TRACE(fileSystem + ", killed before " + changes[size_t(killAt) - 1]);
            ASSERT_TRUE(KilledAt(killAt, unsupported));
            bool hasJournal = false;
            const std::vector<std::string> staging = StagingFolders(hasJournal);
            const std::string killed = VisibleState();
            if (killed != oldState && killed != newState) {
                EXPECT_TRUE(hasJournal) << killed;
            }

            const bool isDone = killAt > commit;
            if (killAt % 2 == 1) {
                // The loader's start, itself killed at a random change every other time.
                if (killAt % 4 == 1) {
                    ChangeScript recovery;
                    recovery.killAt = 1 + int(random() % 12);
                    KilledInChild([&] { StagedTree::Recover(home, false, recovery.Hook()); });
                }
                EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
                EXPECT_EQ(State(), isDone ? newState : oldState);
            } else {
                std::ostringstream console;
                EXPECT_EQ(RunIn({}, console), 0);
                EXPECT_EQ(console.str(), "");
                EXPECT_EQ(ReadFile(home + "/out.log.txt"), "i: 0\r\nt: 0\r\n");
                EXPECT_EQ(State(), newState);
            }
            Reset();
        }
    }
}

// Each change of the run made to fail in turn: a failure before the install is done reports
// the entry or the journal it met and leaves the old files; one after it (forcing the moves to
// the disk, removing the staging folder) loses nothing of the new ones. Any staging folder
// left goes at the next start.
TEST_F(InstallRecoveryTest, AFailureAtAnyChangeLeavesTheOldFilesOrTheNewOnes) {
    for (const auto& [fileSystem, unsupported] : kFileSystems) {
        int commit = 0;
        const std::vector<std::string> changes = WholeRun(unsupported, commit);
        for (int failAt = 1; failAt <= int(changes.size()); ++failAt) {
            const std::string& change = changes[size_t(failAt) - 1];
            SCOPED_TRACE(fileSystem + ", failing " + change);
            ChangeScript script;
            script.unsupported = unsupported;
            script.failAt = failAt;
            std::ostringstream console;
            EXPECT_EQ(RunIn(script.Hook(), console), 0);
            const std::string log = ReadFile(home + "/out.log.txt");
            // Forcing the moves to the disk, and removing a staged file's second name, may fail
            // without harm.
            const bool isHarmless = failAt > commit || change == "sync ." ||
                                    (change.starts_with("unlink ") && change.find("/new/") != std::string::npos);
            if (isHarmless) {
                EXPECT_EQ(console.str(), "");
                EXPECT_EQ(log, "i: 0\r\nt: 0\r\n");
            } else {
                // The failed entry is named with the text the console shows.
                const std::string text = change.starts_with("close ") ? "File close error" : "File create error";
                EXPECT_EQ(console.str(), text);
                ASSERT_TRUE(log.starts_with("i: 0\r\nt: 0\r\n")) << log;
                const std::string line = log.substr(12);
                EXPECT_TRUE(line.ends_with(": " + text + "\r\n") && line.find('\n') == line.size() - 1) << log;
                EXPECT_EQ(State(), oldState);
            }
            EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
            EXPECT_EQ(State(), isHarmless ? newState : oldState);
            Reset();
        }
    }
}

// A move that fails, and then one of the moves before it that cannot be put back: the journal
// stays with the old files in the staging folder, and the loader's next start puts them back.
TEST_F(InstallRecoveryTest, AnUndoThatFailsIsFinishedByTheNextStart) {
    for (const auto& [fileSystem, unsupported] : kFileSystems) {
        SCOPED_TRACE(fileSystem);
        int putBacks = 0;
        ChangeScript script;
        script.unsupported = unsupported;
        DiskChangeHook counting = script.Hook();
        bool isMoveFailed = false;
        DiskChangeHook hook = [&](std::string_view change, const std::string& path) {
            if (const int refusal = counting(change, path)) return refusal;
            // The last file's move fails; the first file put back after it fails too.
            if (!isMoveFailed && path == "./readme.txt" && (change.starts_with("rename") || change == "link")) {
                isMoveFailed = true;
                return EIO;
            }
            if (isMoveFailed && path.starts_with("./") && !path.starts_with("./.update-staging-") && putBacks++ == 1)
                return EIO;
            return 0;
        };
        std::ostringstream console;
        EXPECT_EQ(RunIn(hook, console), 0);
        EXPECT_EQ(console.str(), "File create error");
        EXPECT_EQ(ReadFile(home + "/out.log.txt"), "i: 0\r\nt: 0\r\nreadme.txt: File create error\r\n");
        bool hasJournal = false;
        EXPECT_EQ(StagingFolders(hasJournal).size(), 1u);
        EXPECT_TRUE(hasJournal);
        EXPECT_NE(State(), oldState);

        EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
        EXPECT_EQ(State(), oldState);
        Reset();
    }
}

// A journal that cannot be read is kept with its staging folder and the old files in it, and
// no later run installs over it: the updater logs why and refuses the archive.
TEST_F(InstallRecoveryTest, AJournalThatCannotBeReadKeepsItsFolderAndStopsLaterInstalls) {
    ASSERT_TRUE(KilledBeforeTheInstallIsDone());
    bool hasJournal = false;
    const std::vector<std::string> staging = StagingFolders(hasJournal);
    ASSERT_EQ(staging.size(), 1u);
    ASSERT_TRUE(hasJournal);
    const std::string journal = home + "/" + staging[0] + "/journal";
    std::string text = ReadFile(journal);
    WriteFile(journal, text.substr(0, text.size() - 4));  // without its end line
    const std::string killed = State();
    EXPECT_EQ(StagedTree::Recover(home, false),
              std::vector<std::string>{staging[0] + ": its journal cannot be read"});
    EXPECT_EQ(State(), killed);

    std::ostringstream console;
    EXPECT_EQ(RunIn({}, console), 0);
    EXPECT_EQ(console.str(), "File create error");
    EXPECT_EQ(ReadFile(home + "/out.log.txt"), "i: 0\r\nt: 0\r\n" + staging[0] + ": its journal cannot be read\r\n" +
                                                   staging[0] + ": File create error\r\n");
    EXPECT_EQ(State(), killed);
}

// A run that holds the loader's folder keeps its staging folder from the loader's start; once
// it has ended, the same start settles it.
TEST_F(InstallRecoveryTest, TheLoadersStartLeavesARunningUpdateAlone) {
    ASSERT_TRUE(KilledBeforeTheInstallIsDone());
    const std::string killed = State();
    {
        HeldLock running(home);
        ASSERT_TRUE(running.IsHeld());
        EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
        EXPECT_EQ(State(), killed);
    }
    EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
    EXPECT_EQ(State(), oldState);
}

// Staging folders that no run of this version made are swept too, and an archive may not
// put anything of a staging folder's name in place.
TEST_F(InstallRecoveryTest, StagingFoldersOfEndedRunsGoAndArchivesMayNotMakeOne) {
    fs::create_directories(home + "/.update-staging-Ab12Cd/deep");
    WriteFile(home + "/.update-staging-Ab12Cd/deep/loader", "256 MiB of an older run");
    fs::create_directories(home + "/.update-staging-notours");  // not of the name's shape
    WriteFile(home + "/update.rar", RarWriter::Archive({{"new.txt", "new"}, {".update-staging-Zz9999/x", "x"}}));
    std::ostringstream console;
    EXPECT_EQ(RunIn({}, console), 0);
    EXPECT_EQ(console.str(), "File create error");
    EXPECT_EQ(ReadFile(home + "/out.log.txt"), "i: 0\r\nt: 0\r\n.update-staging-Zz9999/x: File create error\r\n");
    EXPECT_EQ(State(), ".update-staging-notours/\n" + oldState);
}

// Every text the console can show for an archive: the open results with a line break before
// them, the entry results without one; codes without a text write nothing at all.
TEST(ArchiveErrorTexts, EachCodeShowsItsText) {
    const std::string name = "update.rar";
    struct Case {
        int code;
        std::string opening, processing;
    };
    const Case cases[] = {
        {ArchiveOk, "", ""},
        {ArchiveEnd, "", ""},
        {ArchiveNoMemory, "\r\nNot enough memory", ""},
        {ArchiveBadData, "\r\nupdate.rar: archive header broken", "CRC error"},
        {ArchiveBadArchive, "\r\nupdate.rar is not RAR archive", "Bad volume"},
        {ArchiveUnknownFormat, "", "Unknown archive format"},
        {ArchiveOpenFailed, "\r\nCannot open update.rar", "Volume open error"},
        {ArchiveCreateFailed, "", "File create error"},
        {ArchiveCloseFailed, "", "File close error"},
        {ArchiveReadFailed, "", "Read error"},
        {ArchiveWriteFailed, "", "Write error"},
        {ArchiveSmallBuffer, "", ""},
        {ArchiveUnknown, "\r\nUnknown error", "Unknown error"},
        {22, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::ostringstream opening, processing;
        ReportOpenError(c.code, name, opening);
        ReportProcessError(c.code, processing);
        EXPECT_EQ(opening.str(), c.opening);
        EXPECT_EQ(processing.str(), c.processing);
        EXPECT_EQ(ProcessErrorText(c.code), c.processing);
    }
}

// An entry's data that does not fit on the disk (here a file size limit) is a write error,
// and nothing of the archive is in place.
TEST_F(InstallRecoveryTest, AFullDiskIsAWriteErrorAndLeavesTheOldFiles) {
    WriteFile(home + "/update.rar", RarWriter::Archive({{"loader", "new loader"}, {"big.bin", std::string(4096, 'b')}}));
    EXPECT_TRUE(InChildProcess(1024, false, [&] {
        std::ostringstream console;
        return RunIn({}, console) == 0 && console.str() == "Write error" &&
               ReadFile(home + "/out.log.txt") == "i: 0\r\nt: 0\r\nbig.bin: Write error\r\n";
    }));
    EXPECT_EQ(State(), oldState);
}

// The reader asked for an entry before any header, or for a header of no archive.
TEST(ArchiveReaderErrors, NoEntryIsAnUnknownErrorAndNoArchiveBrokenHeaderData) {
    TempFolder folder;
    ArchiveReader reader;
    StagedTree tree(folder.path);
    EXPECT_EQ(reader.ExtractEntry(tree), ArchiveUnknown);
    EXPECT_EQ(reader.ReadHeader(), ArchiveBadData);
    EXPECT_EQ(reader.Open(folder / "missing.rar"), ArchiveOpenFailed);
    EXPECT_EQ(ListBelow(folder.path).find(".update-staging-"), 0u);
}

}  // namespace
