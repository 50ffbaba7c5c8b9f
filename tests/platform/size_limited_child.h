#pragma once

// Runs a piece of a test in a child process that may write no file past a given size, as a
// full disk would refuse the bytes beyond it.

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// What run returned in the child; false also when the child did not end normally.
inline bool RunWithFileSizeLimit(rlim_t bytes, const std::function<bool()>& run) {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(run() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
