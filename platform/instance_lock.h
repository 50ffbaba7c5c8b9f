#pragma once

#include <memory>
#include <string>
#include <string_view>

// A named lock that at most one process holds at a time: an advisory record lock on a file
// in the user's run-time folder (or, without one, in the Windows folder). The system releases
// it when the holder ends, however it ends. A link, or a file of another user, in the lock
// file's place is never used: the lock cannot be had then.
class NamedLock {
public:
    // The lock, or null when another process holds it or its file cannot be used; in the
    // second case `unusable` (when given) says why, naming the file, and it stays empty when
    // the lock is only held.
    static std::unique_ptr<NamedLock> Acquire(std::string_view name, std::string* unusable = nullptr);

    // The process id of the process that holds the lock, or 0 when nobody does.
    static int Holder(std::string_view name);

    // The lock's file, as a refusal names it.
    static std::string FilePath(std::string_view name);

    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    explicit NamedLock(int fd) : fd(fd) {}
    int fd;
};
