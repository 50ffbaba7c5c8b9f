// An update killed or failing at any change it makes on disk: the loader's folder comes back
// wholly old or wholly new at the next start of the loader or of the updater, and no staging
// folder is left.

#include "update/updater.h"

#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"
#include "tests/update/folder_state.h"
#include "tests/update/rar_writer.h"
#include "tests/xorshift.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// What the recovery and the updater say of a staging folder that an unfinished update left
// and that could not be settled.
std::string KeptUpdate(const std::string& name, const std::string& why) {
    return name + ": an unfinished update is kept: " + why + "; no update is installed until the folder is removed";
}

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

    // On each kind of file system, kills the updater before each of its changes in turn and
    // then runs check, with whether the kill came after the install was done; then resets.
    void AfterEachKill(const std::function<void(int killAt, bool isDone)>& check) {
        for (const auto& [fileSystem, unsupported] : kFileSystems) {
            int commit = 0;
            const std::vector<std::string> changes = WholeRun(unsupported, commit);
            for (int killAt = 1; killAt <= int(changes.size()); ++killAt) {
                SCOPED_TRACE(fileSystem + ", killed before " + changes[size_t(killAt) - 1]);
                ASSERT_TRUE(KilledAt(killAt, unsupported));
                check(killAt, killAt > commit);
                Reset();
            }
        }
    }

    // Kills the updater as KilledBeforeTheInstallIsDone does: the one staging folder it left,
    // with its journal, or "" when it left anything else.
    std::string KilledStagingFolder() {
        bool hasJournal = false;
        if (!KilledBeforeTheInstallIsDone()) return "";
        const std::vector<std::string> staging = StagingFolders(hasJournal);
        return staging.size() == 1 && hasJournal ? staging[0] : "";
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
    AfterEachKill([&](int killAt, bool isDone) {
        bool hasJournal = false;
        StagingFolders(hasJournal);
        const std::string killed = VisibleState();
        if (killed != oldState && killed != newState) {
            EXPECT_TRUE(hasJournal) << killed;
        }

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
    });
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
// no later run installs over it: the updater says why, in its log and on the console, and
// refuses the archive.
TEST_F(InstallRecoveryTest, AJournalThatCannotBeReadKeepsItsFolderAndStopsLaterInstalls) {
    const std::vector<std::pair<std::string, std::function<std::string(std::string)>>> damages = {
        {"without its end line", [](std::string text) { return text.substr(0, text.size() - 4); }},
        {"with a move of a kind no update makes",
         [](std::string text) {
             const size_t firstMove = text.find('\n', text.find('\n') + 1) + 1;
             text[firstMove] = 'x';
             return text;
         }},
    };
    for (const auto& [damage, damaged] : damages) {
        SCOPED_TRACE(damage);
        const std::string killedIn = KilledStagingFolder();
        ASSERT_NE(killedIn, "");
        const std::string journal = home + "/" + killedIn + "/journal";
        WriteFile(journal, damaged(ReadFile(journal)));
        const std::string killed = State();
        const std::string kept = KeptUpdate(killedIn, "its journal cannot be read");
        EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{kept});
        EXPECT_EQ(State(), killed);

        std::ostringstream console;
        EXPECT_EQ(RunIn({}, console), 0);
        EXPECT_EQ(console.str(), kept + "\r\nFile create error");
        EXPECT_EQ(ReadFile(home + "/out.log.txt"),
                  "i: 0\r\nt: 0\r\n" + kept + "\r\n" + killedIn + ": File create error\r\n");
        EXPECT_EQ(State(), killed);
        Reset();
    }
}

// The recovery's own failures, each at its first chance: the staging folder is kept with what
// is left to undo and the updater is told why, and the next start finishes the recovery.
TEST_F(InstallRecoveryTest, ARecoveryThatFailsIsKeptAndFinishedByTheNextStart) {
    struct Case {
        std::string change, pathEnd;  // the change that fails, at the first path of that end
        std::string why;
    };
    const Case cases[] = {
        {"rmdir", "/sounds/deep", "cannot remove the folder sounds/deep: Input/output error"},
        {"exchange", "/loader", "cannot put back loader: Input/output error"},
        {"unlink", "/journal", "cannot remove its journal: Input/output error"},
        {"remove", "", "cannot remove it: Input/output error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change + " " + c.pathEnd);
        const std::string killedIn = KilledStagingFolder();
        ASSERT_NE(killedIn, "");
        bool isFailed = false;
        const DiskChangeHook failing = [&](std::string_view change, const std::string& path) {
            if (isFailed || change != c.change || !path.ends_with(c.pathEnd)) return 0;
            isFailed = true;
            return EIO;
        };
        EXPECT_EQ(StagedTree::Recover(home, false, failing), std::vector<std::string>{KeptUpdate(killedIn, c.why)});
        bool hasJournal = false;
        EXPECT_EQ(StagingFolders(hasJournal), std::vector{killedIn});
        EXPECT_EQ(hasJournal, c.change != "remove");

        EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
        EXPECT_EQ(State(), oldState);
        Reset();
    }
}

// A staged file that cannot be read cannot tell whether it was moved: nothing more is
// undone, and the next start, with the file readable, finishes the recovery.
TEST_F(InstallRecoveryTest, AFileThatCannotBeReadKeepsTheRecoveryWhereItIs) {
    const std::string killedIn = KilledStagingFolder();
    ASSERT_NE(killedIn, "");
    // As root any file can be read: the recovery runs as nobody, in a folder of nobody's.
    if (::geteuid() == 0) {
        fs::permissions(temp.path, fs::perms::others_exec, fs::perm_options::add);
        ASSERT_EQ(::lchown(home.c_str(), 65534, 65534), 0);
        for (const auto& entry : fs::recursive_directory_iterator(home))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }
    fs::permissions(home + "/readme.txt", fs::perms::none);
    const std::string killed = State();
    const std::string why = "cannot read readme.txt to tell whether it was moved: Permission denied";
    const std::vector<std::string> kept = {KeptUpdate(killedIn, why)};
    EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, [&] { return StagedTree::Recover(home, false) == kept; }));
    fs::permissions(home + "/readme.txt", fs::perms::owner_read);
    EXPECT_EQ(State(), killed);
    EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, [&] { return StagedTree::Recover(home, false).empty(); }));
    EXPECT_EQ(State(), oldState);
}

// The updater killed before each of its changes in turn, and the loader's folder then copied
// elsewhere as cp -a copies it: the copy is settled as the folder itself is, wholly old when
// the kill came before the install was done and wholly new after, with the folder still there
// (and settled on its own after) or gone.
TEST_F(InstallRecoveryTest, ACopyOfAKilledUpdatesFolderIsSettledAsTheFolderIs) {
    const std::string copy = temp / "copy";
    AfterEachKill([&](int killAt, bool isDone) {
        fs::remove_all(copy);
        ASSERT_EQ(std::system(("cp -a '" + home + "' '" + copy + "'").c_str()), 0);
        const bool isOriginalGone = killAt % 2 == 0;
        if (isOriginalGone) fs::remove_all(home);
        const std::string settled = isDone ? newState : oldState;
        EXPECT_EQ(StagedTree::Recover(copy, false), std::vector<std::string>{});
        EXPECT_EQ(FolderState(copy, {"update.rar", "out.log.txt"}), settled);
        if (!isOriginalGone) {
            EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
            EXPECT_EQ(State(), settled);
        }
    });
}

// A journal an updater of the first version wrote, which tells the staged files by inode, is
// undone as before.
TEST_F(InstallRecoveryTest, AJournalThatTellsFilesByInodeIsUndone) {
    const std::string killedIn = KilledStagingFolder();
    ASSERT_NE(killedIn, "");
    const std::string journal = home + "/" + killedIn + "/journal";
    // Each move "KIND SIZE HASH LENGTH PATH" becomes "KIND INODE LENGTH PATH": every move was
    // made, so the new file's inode is in place.
    std::istringstream lines(ReadFile(journal));
    std::string line, byInode = "vestrel update journal 1\n";
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string kind, size, hash, length, path;
        if (!(fields >> kind >> size >> hash >> length >> path)) {
            byInode += line + "\n";
            continue;
        }
        struct stat info {};
        if (kind != "d") {
            ASSERT_EQ(::lstat((home + "/" + path).c_str(), &info), 0);
        }
        byInode += kind + " " + std::to_string(kind == "d" ? 0 : info.st_ino) + " " + length + " " + path + "\n";
    }
    WriteFile(journal, byInode);
    EXPECT_EQ(StagedTree::Recover(home, false), std::vector<std::string>{});
    EXPECT_EQ(State(), oldState);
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

// A folder of a staging folder's name goes only when it holds nothing but what an update
// writes there and shows it is an update's; any other is kept as it is, said in the log and on
// the console, and the archive is installed beside it unless it holds a journal (which could
// be an unfinished update's, with old files).
TEST_F(InstallRecoveryTest, OnlyFoldersThatUpdatesMadeAreSwept) {
    const std::string mark = "vestrel update staging folder\n";
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;  // a folder's name ends in '/'
        std::string why;                                         // why it is kept; "" when it goes
        bool isBlocking = false;
    };
    const Case cases[] = {
        {".update-staging-Ab12Cd",
         {{"mark", mark}, {"new/deep/loader", "an older run's"}, {"journal.new", "vestrel upd"}, {"replaced-3", "old"}},
         ""},
        {".update-staging-Mark00", {{"mark", ""}, {"new/", ""}}, ""},  // killed before the mark's text
        {".update-staging-Empty0", {}, ""},
        {".update-staging-backup", {{"photos/1.jpg", "a photo"}}, "it holds photos, which no update makes there"},
        {".update-staging-Saves1", {{"new/save.bin", "a save"}}, "it holds no mark of an update"},
        {".update-staging-Extra1", {{"mark", mark}, {"new/", ""}, {"notes.txt", "mine"}},
         "it holds notes.txt, which no update makes there"},
        {".update-staging-Mark01", {{"mark", "my marks"}}, "it holds mark, which no update makes there"},
        {".update-staging-Diary1", {{"journal", "dear diary"}}, "it holds journal, which no update makes there", true},
        {".update-staging-notours", {{"kept.txt", "not of the name's shape"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = home + "/" + c.name;
        fs::create_directories(folder);
        for (const auto& [name, bytes] : c.files) {
            fs::create_directories(fs::path(folder + "/" + name).parent_path());
            if (!name.ends_with('/')) WriteFile(folder + "/" + name, bytes);
        }
        const std::string before = FolderState(folder, {});
        const bool isKept = !c.why.empty() || c.name.size() != std::string(".update-staging-XXXXXX").size();
        const std::string blocking = c.isBlocking ? "; no update is installed until the folder is removed" : "";
        const std::string kept = c.why.empty() ? "" : c.name + ": kept, as no update made it: " + c.why + blocking;
        std::ostringstream console;
        EXPECT_EQ(RunIn({}, console), 0);
        EXPECT_EQ(console.str(), (kept.empty() ? "" : kept + "\r\n") + (c.isBlocking ? "File create error" : ""));
        EXPECT_EQ(ReadFile(home + "/out.log.txt"), "i: 0\r\nt: 0\r\n" + (kept.empty() ? "" : kept + "\r\n") +
                                                       (c.isBlocking ? c.name + ": File create error\r\n" : ""));
        EXPECT_EQ(VisibleState(), c.isBlocking ? oldState : newState);
        EXPECT_EQ(fs::exists(folder), isKept);
        if (isKept) {
            EXPECT_EQ(FolderState(folder, {}), before);
        }
        // The loader's start says the same.
        EXPECT_EQ(StagedTree::Recover(home, false), kept.empty() ? std::vector<std::string>{} : std::vector{kept});
        Reset();
    }
}

// An archive may not put anything of a staging folder's name in place.
TEST_F(InstallRecoveryTest, ArchivesMayNotMakeAStagingFolder) {
    WriteFile(home + "/update.rar", RarWriter::Archive({{"new.txt", "new"}, {".update-staging-Zz9999/x", "x"}}));
    std::ostringstream console;
    EXPECT_EQ(RunIn({}, console), 0);
    EXPECT_EQ(console.str(), "File create error");
    EXPECT_EQ(ReadFile(home + "/out.log.txt"), "i: 0\r\nt: 0\r\n.update-staging-Zz9999/x: File create error\r\n");
    EXPECT_EQ(State(), oldState);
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
