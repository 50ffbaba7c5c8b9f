#pragma once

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

// The folder that holds this process's own program file, with a trailing '/'; empty when
// it cannot be found.
std::string OwnProgramFolder();
