#pragma once

// A virtual X server for tests that need a real window system, on a display number it
// chooses itself; it ends with the object.

#include "tests/process_status.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Starts a program with an argument vector in a folder (empty: this one), its standard error
// into a file; -1 when it cannot be started.
inline pid_t SpawnProgram(const std::vector<std::string>& words, const std::string& folder, const std::string& errors) {
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& word : copies) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? child : -1;
}

class VirtualDisplay {
public:
    // Xvfb names its display once it accepts connections.
    VirtualDisplay() {
        int ready[2];
        if (::pipe(ready) != 0) return;
        server = SpawnProgram({"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0",
                               "640x480x24"},
                              "", "/dev/null");
        ::close(ready[1]);
        std::string number;
        pollfd wait = {ready[0], POLLIN, 0};
        char c;
        const int limit = int(std::chrono::milliseconds(kHangGuard).count());
        while (server > 0 && ::poll(&wait, 1, limit) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(ready[0]);
        if (!number.empty()) name = ":" + number;
    }
    ~VirtualDisplay() {
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", empty when the server did not start.
    std::string name;

private:
    pid_t server = -1;
};
