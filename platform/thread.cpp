/*
 * Provides an event to wait on and a thread that keeps its routine's exit code. Event keeps its
 * state in a flag guarded by a mutex, so a Set that comes before the Wait is not lost. Thread
 * takes each start through a process-wide countdown that tests use to make one fail.
 */
#include "platform/thread.h"

#include <chrono>
#include <system_error>

Event::Event(bool isManualReset, bool isInitiallySet)
    : isManualReset(isManualReset), isSet(isInitiallySet) {}

void Event::Set() {
    {
        std::lock_guard lock(mutex);
        isSet = true;
    }
    if (isManualReset) changed.notify_all();
    else changed.notify_one();
}

void Event::Reset() {
    std::lock_guard lock(mutex);
    isSet = false;
}

bool Event::Wait(int timeoutMilliseconds) {
    std::unique_lock lock(mutex);
    auto isSignalled = [this] { return isSet; };
    if (timeoutMilliseconds < 0) changed.wait(lock, isSignalled);
    else if (!changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), isSignalled))
        return false;
    // Cleared under the lock the wait ended with, so no second waiter passes on the same Set. Two
    // Sets before a Wait count as one.
    if (!isManualReset) isSet = false;
    return true;
}

namespace {

// The starts that succeed before one fails; negative: none fails.
std::atomic<int> gStartsBeforeFailure{-1};

// Counts this start against FailThreadStartAfter's; true when it is the one to fail.
bool IsStartToFail() {
    int left = gStartsBeforeFailure.load();
    // A failed exchange reloads `left`, so simultaneous starts each take their own count. From 2,
    // two starts succeed, the third finds 0 and fails, and the count rests at -1.
    while (left >= 0 && !gStartsBeforeFailure.compare_exchange_weak(left, left - 1)) {
    }
    return left == 0;
}

}  // namespace

void FailThreadStartAfter(int startsLeft) { gStartsBeforeFailure = startsLeft < 0 ? -1 : startsLeft; }

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<int()> routine) {
    if (thread.joinable() || IsStartToFail()) return false;
    // Set before the thread exists; set afterwards, it could overwrite the false of a routine that
    // has already ended.
    isRunning = true;
    try {
        thread = std::thread([this, routine = std::move(routine)] {
            // Stored before isRunning falls, so a caller that sees the routine ended reads its
            // final code.
            exitCode = routine();
            isRunning = false;
        });
    } catch (const std::system_error&) {
        isRunning = false;
        return false;
    }
    return true;
}

void Thread::Join() {
    if (thread.joinable()) thread.join();
}
