/*
 * Turns the way a child process ended into one message for the user, with an empty string meaning
 * success.
 */
#include "loader/child_program.h"

#include <cstring>
#include <sys/wait.h>

std::string RunChildProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& folder, const WaitingHooks& hooks) {
    ProgramEnd end;
    if (!RunProgramAndWait(program, arguments, folder, hooks, end))
        return "Cannot start " + program + ": " + end.reason;
    std::string text;
    if (WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) return text;
    // The signal case comes first because an exit code has meaning only for a process that exited
    // by itself.
    if (WIFSIGNALED(end.status))
        text = program + " was ended by signal " + std::to_string(WTERMSIG(end.status)) + " (" +
               strsignal(WTERMSIG(end.status)) + ")";
    else
        text = program + " ended with exit code " + std::to_string(WEXITSTATUS(end.status));
    while (!end.errors.empty() && (end.errors.back() == '\n' || end.errors.back() == '\r')) end.errors.pop_back();
    // Tested after trimming, so error output made only of line breaks adds no colon.
    if (!end.errors.empty()) text += ":\n" + end.errors;
    return text;
}
