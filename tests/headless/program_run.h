#pragma once

#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// How a program run ended: its exit status, or the signal that ended it, its stderr and its
// stdout.
struct ProgramRun {
    bool hasExited = false;
    int status = -1;
    int signal = 0;
    std::string err, out;
};

// Starts build/bin/PROGRAM (arguments[0]) in `folder` with the test's environment, where the
// variables of `environment` ("NAME=value") replace those of the same name and a bare "NAME"
// removes it, stderr into errPath and stdout into errPath + ".out"; as the user nobody when
// asNobody is set and the test runs as root. whileRunning, when given, is called with the child's process id once the child runs
// the program (its exec done, so it has the program's own signal handling), before the wait.
// The program may write no file past fileSizeLimit bytes, as on a full disk; the signal such
// a write raises keeps its default action unless the program itself ignores it.
inline ProgramRun RunProgram(std::vector<std::string> arguments, std::vector<std::string> environment,
                             const std::string& folder, const std::string& errPath, bool asNobody = false,
                             const std::function<void(pid_t)>& whileRunning = {},
                             rlim_t fileSizeLimit = RLIM_INFINITY) {
    constexpr uid_t kNobody = 65534;
    arguments[0] = VESTREL_BINARY_DIR "/bin/" + arguments[0];
    std::vector<std::string> names;
    for (const std::string& variable : environment) names.push_back(variable.substr(0, variable.find('=')) + "=");
    std::erase_if(environment, [](const std::string& variable) { return variable.find('=') == std::string::npos; });
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry = *variable;
        bool isReplaced = false;
        for (const std::string& name : names) isReplaced = isReplaced || entry.starts_with(name);
        if (!isReplaced) environment.emplace_back(entry);
    }
    std::vector<char*> argv, envp;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    for (std::string& variable : environment) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const bool dropsRoot = asNobody && ::geteuid() == 0;
    // The exec closes the write end: the parent's read ends then.
    int execDone[2];
    if (::pipe2(execDone, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        int out = ::open((errPath + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fileSizeLimit != RLIM_INFINITY && !LimitFileSizes(fileSizeLimit, false)) ::_exit(127);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            (dropsRoot && (::fchown(err, kNobody, kNobody) != 0 || ::fchown(out, kNobody, kNobody) != 0 ||
                           ::setgid(kNobody) != 0 ||
                           ::setuid(kNobody) != 0)) ||
            ::chdir(folder.c_str()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(execDone[1]);
    char byte;
    while (child > 0 && ::read(execDone[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(execDone[0]);
    if (child > 0 && whileRunning) whileRunning(child);
    ProgramRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child) {
        run.hasExited = WIFEXITED(status);
        if (run.hasExited) run.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    run.err = ReadFile(errPath);
    run.out = ReadFile(errPath + ".out");
    return run;
}
