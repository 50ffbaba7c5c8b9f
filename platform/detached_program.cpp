#include "platform/detached_program.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The program's argument vector as posix_spawn takes it: its own path, then the arguments.
class ArgumentVector {
public:
    ArgumentVector(const std::string& program, const std::vector<std::string>& arguments) : words{program} {
        words.insert(words.end(), arguments.begin(), arguments.end());
        for (std::string& word : words) pointers.push_back(word.data());
        pointers.push_back(nullptr);
    }
    char* const* Get() { return pointers.data(); }

private:
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

}  // namespace

int StartDetachedProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder) {
    ArgumentVector argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t child = -1;
    int error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.Get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error == 0 ? child : -1;
}

bool RunProgramForOutput(const std::string& program, const std::vector<std::string>& arguments, std::string& output,
                         int& status) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    ArgumentVector argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t child = -1;
    const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.Get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count > 0) output.append(buffer, size_t(count));
        else if (count == 0 || errno != EINTR) break;
    }
    ::close(pipeEnds[0]);
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return true;
}

std::string OwnProgramFolder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return {};
    std::string file(path, static_cast<size_t>(length));
    return file.substr(0, file.rfind('/') + 1);
}
