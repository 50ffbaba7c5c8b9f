#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A signal threads wait on. An auto-reset event releases one waiter and clears itself; a
// manual-reset event stays set, releasing every waiter, until Reset.
class Event {
public:
    explicit Event(bool isManualReset = false, bool isInitiallySet = false);

    void Set();
    void Reset();

    // Waits until the event is set or timeoutMilliseconds pass (a negative time-out waits
    // for ever). True when the event was set.
    bool Wait(int timeoutMilliseconds);

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool isManualReset;
    bool isSet;
};

// A thread that runs one routine and keeps its exit code. Join (or the destructor) waits for
// the routine to end.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when a routine was already started or the thread cannot be created (see
    // FailThreadStartAfter).
    bool Start(std::function<int()> routine);
    void Join();

    bool IsRunning() const { return isRunning.load(); }
    int ExitCode() const { return exitCode.load(); }

private:
    std::thread thread;
    std::atomic<bool> isRunning{false};
    std::atomic<int> exitCode{0};
};

// For tests of what a thread that cannot be created leads to: after startsLeft more starts
// of any Thread in the process, the next one fails as when the system has no thread to give,
// and later ones succeed again. A negative count (as at program start) lets every start go.
void FailThreadStartAfter(int startsLeft);
