#pragma once

#include <memory>
#include <string_view>

// A named lock that at most one process holds at a time: an advisory record lock on a file
// in the run-time folder. The system releases it when the holder ends, however it ends.
class NamedLock {
public:
    // The lock, or null when another process holds it or its file cannot be opened.
    static std::unique_ptr<NamedLock> Acquire(std::string_view name);

    // The process id of the process that holds the lock, or 0 when nobody does.
    static int Holder(std::string_view name);

    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

private:
    explicit NamedLock(int fd) : fd(fd) {}
    int fd;
};
