/*
 * Checks that a named lock is held by one process at a time, and that a lock file which cannot be
 * used is refused with a reason. Environment variables point the lock at a temporary folder, so a
 * run does not meet locks held elsewhere on the machine. Because a process does not conflict with
 * its own record locks, the tests fork a child to play the other process, and learn its result
 * through pipes or its exit status.
 */
#include "platform/instance_lock.h"

#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

namespace {

TEST(NamedLock, OnlyOneProcessHoldsItUntilItEnds) {
    TempFolder folder;
    ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path.c_str());
    EXPECT_EQ(NamedLock::Holder("MorvantiSaturn"), 0);

    // One pipe carries the child's result up, the other tells it when to end, so neither side
    // depends on timing.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors: the temporary folder stays for
    // the parent, and the lock ends with the process rather than by being released.
    if (child == 0) {
        std::unique_ptr<NamedLock> lock = NamedLock::Acquire("MorvantiSaturn");
        char answer = lock ? 'y' : 'n', done;
        (void)!::write(toParent[1], &answer, 1);
        (void)!::read(toChild[0], &done, 1);
        ::_exit(0);
    }
    char answer = 0;
    // This read blocks until the child has tried for the lock; without it the parent might take
    // the lock first.
    ASSERT_EQ(::read(toParent[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_EQ(NamedLock::Acquire("MorvantiSaturn"), nullptr);
    EXPECT_EQ(NamedLock::Holder("MorvantiSaturn"), child);
    EXPECT_NE(NamedLock::Acquire("TLoaderByDervo"), nullptr);  // another name is another lock

    char done = 'x';
    ASSERT_EQ(::write(toChild[1], &done, 1), 1);
    // Waiting for the child makes sure it has ended before the lock is expected to be free.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(NamedLock::Holder("MorvantiSaturn"), 0);
    EXPECT_NE(NamedLock::Acquire("MorvantiSaturn"), nullptr);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(fd);
}

TEST(NamedLock, FailsWhenItsFileCannotBeMade) {
    ScopedVariable runtime("XDG_RUNTIME_DIR", "/nonexistent-vestrel-folder");
    EXPECT_EQ(NamedLock::Acquire("MorvantiSaturn"), nullptr);
}

// A lock file that cannot be used is told apart from a lock that is held, with the reason.
TEST(NamedLock, AnUnusableFileSaysWhyAndAHeldLockSaysNothing) {
    TempFolder folder;
    ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path.c_str());
    const std::string lockFile = folder / "MorvantiSaturn.lock";
    struct Case {
        const char* name;
        // Puts the obstacle in place, after the loop has restored a clean folder and variable.
        std::function<void()> plant;
        std::string reason;
    } cases[] = {
        {"missing folder", [&] { ::setenv("XDG_RUNTIME_DIR", (folder / "none").c_str(), 1); },
         "cannot open the lock file " + folder / "none/MorvantiSaturn.lock" + ": No such file or directory"},
        {"folder", [&] { std::filesystem::create_directory(lockFile); },
         "cannot open the lock file " + lockFile + ": Is a directory"},
        {"link", [&] { (void)!::symlink("elsewhere", lockFile.c_str()); }, "the lock file " + lockFile + " is a link, not used"},
        {"pipe", [&] { ::mkfifo(lockFile.c_str(), 0600); }, "the lock file " + lockFile + " is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes what the previous case planted: remove takes an empty folder, a pipe, or a link
        // without following it.
        std::filesystem::remove(lockFile);
        ::setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
        c.plant();
        std::string why;
        EXPECT_EQ(NamedLock::Acquire("MorvantiSaturn", &why), nullptr);
        EXPECT_EQ(why, c.reason);
    }
    ::setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
    std::filesystem::remove(lockFile);
    std::string why;
    // The lock stays in a variable so that the parent still holds it while the child asks.
    std::unique_ptr<NamedLock> held = NamedLock::Acquire("MorvantiSaturn", &why);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(why, "");
    // The record lock belongs to the process, so another process must ask.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The exit status is the child's only report: 0 means it got no lock and no reason, which
        // is how a held lock looks.
        std::string childWhy;
        ::_exit(NamedLock::Acquire("MorvantiSaturn", &childWhy) == nullptr && childWhy.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Without a run-time folder of its own the lock lives in the Windows folder, so a file
// planted in the shared /tmp blocks nothing; a link or another user's file in the lock
// file's place is never used.
TEST(NamedLock, NeverUsesALinkOrAnotherUsersFile) {
    TempFolder folder;
    ScopedVariable windows("VESTREL_WINDIR", (folder / "windows").c_str());
    {
        ScopedVariable runtime("XDG_RUNTIME_DIR", nullptr);
        std::unique_ptr<NamedLock> lock = NamedLock::Acquire("MorvantiSaturn");
        EXPECT_NE(lock, nullptr);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "windows/MorvantiSaturn.lock"));
    }
    ScopedVariable runtime("XDG_RUNTIME_DIR", folder.path.c_str());
    // The content shows that the refused link was not followed to overwrite or empty its target.
    WriteFile(folder / "target", "kept");
    ASSERT_EQ(::symlink((folder / "target").c_str(), (folder / "MorvantiSaturn.lock").c_str()), 0);
    EXPECT_EQ(NamedLock::Acquire("MorvantiSaturn"), nullptr);
    EXPECT_EQ(ReadFile(folder / "target"), "kept");
    // Giving a file to another user takes root's rights, so this part runs only as root.
    if (::geteuid() == 0) {
        WriteFile(folder / "TLoaderByDervo.lock", "");
        ASSERT_EQ(::chown((folder / "TLoaderByDervo.lock").c_str(), 65534, 65534), 0);
        EXPECT_EQ(NamedLock::Acquire("TLoaderByDervo"), nullptr);
        EXPECT_EQ(NamedLock::Holder("TLoaderByDervo"), 0);
    }
}

}  // namespace

