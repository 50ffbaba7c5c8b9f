#pragma once

#include <string>
#include <vector>

// Starts a program without waiting for it and without a shell: program is the path of its
// file, arguments follow it in the argument vector, and it runs in folder (in the current
// folder when folder is empty), in a session of its own so that it outlives its starter.
// The process id, or -1 when it cannot be started.
int StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder);

// Runs a program without a shell, as StartDetachedProgram does but in this session, and
// waits for it to end: its standard output is appended to output and status is its wait
// status. False when it cannot be started or waited for.
bool RunProgramForOutput(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                         int& status);

// The folder that holds this process's own program file, with a trailing '/'; empty when
// it cannot be found.
std::string OwnProgramFolder();
