#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Starts a program without waiting for it and without a shell: program is the path of its
// file, arguments follow it in the argument vector, and it runs in folder (in the current
// folder when folder is empty), in a session of its own so that it outlives its starter.
// The process id, or -1 when it cannot be started.
int StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder);

// What a program wrote on its standard output while it ran.
struct ProgramOutput {
    std::string text;        // at most the limit's bytes
    bool isTooLong = false;  // it wrote more than the limit, and was ended for it
    int status = 0;          // its wait status
};

// Runs a program without a shell, as StartDetachedProgram does but in this session, and
// waits for it to end, reading its standard output meanwhile: up to limit bytes (a program
// that writes more is killed then, SIGKILL, and waited for), and once it has ended only what
// the pipe already holds, so a child of it that keeps the pipe open is not waited for and
// what that child writes later is not taken. False when it cannot be started or waited for.
bool RunProgramForOutput(const std::string& program, const std::vector<std::string>& arguments, size_t limit,
                         ProgramOutput& output);

// How a wait for a program spends its time: whileWaiting, when given, is called about every
// intervalMilliseconds until the program ends; at most errorLimit bytes of its error output
// are kept.
struct WaitingHooks {
    std::function<void()> whileWaiting;
    int intervalMilliseconds = 25;
    size_t errorLimit = 4096;
};

// How a program that was waited for ended.
struct ProgramEnd {
    int status = 0;      // its wait status
    std::string errors;  // the end of what it wrote on its standard error
    std::string reason;  // why it could not be started
};

// Runs a program without a shell in folder (the current one when empty), every name passed
// as the bytes it is, and waits for it to end. Its standard output is ours; what it writes on
// its standard error is passed on to ours and its end kept. False, with the reason, when it
// cannot be started (no such file, not executable, no such folder).
bool RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, const WaitingHooks& hooks, ProgramEnd& end);

// The folder that holds this process's own program file, with a trailing '/'; empty when
// it cannot be found.
std::string OwnProgramFolder();
