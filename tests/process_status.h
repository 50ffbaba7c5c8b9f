#pragma once

// What a running program tells about itself through /proc/PID/status, and a wait for a
// condition, so that a test acts once the program is ready rather than after a fixed time:
// a sanitizer build on a loaded machine may take many seconds to reach the same point.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

// How long a wait for something a program or thread is bound to do may take before the test
// calls it hung. It only turns a hang into a failure: no test expects anything to take
// about this long.
constexpr std::chrono::seconds kHangGuard{300};

// Waits until `condition` holds, looking every millisecond; false only when kHangGuard passed
// first.
inline bool WaitUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One signal set of /proc/PID/status ("SigBlk": blocked by the main thread, "SigCgt": with a
// handler), as a mask with bit n - 1 for signal n; 0 when the process is gone.
inline uint64_t ProcessSignalSet(pid_t process, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    return 0;
}

inline bool HasSignal(uint64_t set, int signal) { return (set >> (signal - 1)) & 1; }

// Whether a program (after its exec) holds `signal` blocked in its main thread.
inline bool BlocksSignal(pid_t process, int signal) { return HasSignal(ProcessSignalSet(process, "SigBlk"), signal); }

// Whether a program (after its exec) has a handler for `signal`.
inline bool CatchesSignal(pid_t process, int signal) { return HasSignal(ProcessSignalSet(process, "SigCgt"), signal); }

// Whether `signal` sent now would be taken by the program, blocked until it is ready or
// caught by its handler, instead of ending it by the default action.
inline bool TakesSignal(pid_t process, int signal) {
    return BlocksSignal(process, signal) || CatchesSignal(process, signal);
}
