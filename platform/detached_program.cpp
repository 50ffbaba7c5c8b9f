#include "platform/detached_program.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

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

namespace {

// Where a program's output pipe stands after a read of what it held.
enum class PipeState { kOpen, kEnded, kTooLong };

// Reads what the pipe (its reading end non-blocking) holds now, handing each piece to take,
// which answers false when it will take no more.
PipeState ReadWhatThePipeHolds(int pipeEnd, const std::function<bool(const char*, size_t)>& take) {
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(pipeEnd, buffer, sizeof buffer);
        if (count > 0) {
            if (take(buffer, size_t(count))) continue;
            return PipeState::kTooLong;
        }
        if (count == 0) return PipeState::kEnded;  // every writer has closed it
        if (errno == EAGAIN) return PipeState::kOpen;
        if (errno != EINTR) return PipeState::kEnded;  // nothing more can be read
    }
}

// Starts the program in folder (the current one when empty) with its output fd led into a
// new pipe, whose reading end, non-blocking, is left in readEnd. 0, or the error number.
int SpawnIntoPipe(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder, int fd, pid_t& child, int& readEnd) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return errno;
    ArgumentVector argv(program, arguments);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], fd);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.Get(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        return error;
    }
    // Only our end is non-blocking: the program writes to its end as to any pipe.
    ::fcntl(pipeEnds[0], F_SETFL, ::fcntl(pipeEnds[0], F_GETFL) | O_NONBLOCK);
    readEnd = pipeEnds[0];
    return 0;
}

// Reads what the pipe holds now, keeping at most limit bytes of output in text.
PipeState ReadWhatThePipeHolds(int pipeEnd, size_t limit, std::string& text) {
    return ReadWhatThePipeHolds(pipeEnd, [&](const char* bytes, size_t count) {
        text.append(bytes, count);
        if (text.size() <= limit) return true;
        text.resize(limit);
        return false;
    });
}

// Waits for the child to end; false when it cannot be waited for.
bool WaitForChild(pid_t child, int& status) {
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return true;
}

}  // namespace

bool RunProgramForOutput(const std::string& program, const std::vector<std::string>& arguments, size_t limit,
                         ProgramOutput& output) {
    int readEnd = -1;
    pid_t child = -1;
    if (SpawnIntoPipe(program, arguments, {}, STDOUT_FILENO, child, readEnd) != 0) return false;
    // The program's end is seen through its process file, which becomes readable when it
    // ends; where the system gives none, it is asked for every few milliseconds.
    const int processEnd = int(::syscall(SYS_pidfd_open, child, 0));
    constexpr int kEndAskedEveryMilliseconds = 10;
    PipeState pipe = PipeState::kOpen;
    bool hasEnded = false, isPollLost = false, isWaitLost = false;
    while (pipe == PipeState::kOpen && !hasEnded && !isPollLost && !isWaitLost) {
        pollfd waits[2] = {{readEnd, POLLIN, 0}, {processEnd, POLLIN, 0}};
        if (::poll(waits, processEnd >= 0 ? 2 : 1, processEnd >= 0 ? -1 : kEndAskedEveryMilliseconds) < 0 &&
            errno != EINTR)
            isPollLost = true;
        pipe = ReadWhatThePipeHolds(readEnd, limit, output.text);
        const pid_t ended = ::waitpid(child, &output.status, WNOHANG);
        hasEnded = ended == child;
        isWaitLost = ended < 0 && errno != EINTR;
    }
    if (!hasEnded && !isWaitLost) {
        // A program that wrote too much, or one that can no longer be watched, is ended; one
        // whose pipe ended (it closed its output) is waited for.
        if (pipe == PipeState::kTooLong || isPollLost) ::kill(child, SIGKILL);
        isWaitLost = !WaitForChild(child, output.status);
    }
    // What the program wrote before it ended is in the pipe; what a child of it writes later
    // is not taken.
    if (pipe == PipeState::kOpen) pipe = ReadWhatThePipeHolds(readEnd, limit, output.text);
    output.isTooLong = pipe == PipeState::kTooLong;
    if (processEnd >= 0) ::close(processEnd);
    ::close(readEnd);
    return !isPollLost && !isWaitLost;
}

bool RunProgramAndWait(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, const WaitingHooks& hooks, ProgramEnd& end) {
    int readEnd = -1;
    pid_t child = -1;
    if (const int error = SpawnIntoPipe(program, arguments, folder, STDERR_FILENO, child, readEnd)) {
        end.reason = std::strerror(error);
        return false;
    }
    // What the program says on its error output is passed on to ours as it comes, and only
    // its last bytes are kept.
    auto take = [&](const char* bytes, size_t count) {
        ssize_t ignored = ::write(STDERR_FILENO, bytes, count);
        (void)ignored;
        end.errors.append(bytes, count);
        if (end.errors.size() > hooks.errorLimit) end.errors.erase(0, end.errors.size() - hooks.errorLimit);
        return true;
    };
    const int processEnd = int(::syscall(SYS_pidfd_open, child, 0));
    // Without a process file, or with work to do while waiting, the end is asked for at the
    // hooks' pace.
    const int timeout = processEnd < 0 || hooks.whileWaiting ? hooks.intervalMilliseconds : -1;
    bool isPipeOpen = true;
    for (;;) {
        pollfd waits[2] = {{processEnd, POLLIN, 0}, {readEnd, POLLIN, 0}};
        pollfd* first = processEnd < 0 ? &waits[1] : &waits[0];
        ::poll(first, nfds_t(&waits[isPipeOpen ? 2 : 1] - first), timeout);
        if (isPipeOpen) isPipeOpen = ReadWhatThePipeHolds(readEnd, take) == PipeState::kOpen;
        const pid_t ended = ::waitpid(child, &end.status, WNOHANG);
        // A child that can no longer be waited for counts as one that ended.
        if (ended == child || (ended < 0 && errno != EINTR)) break;
        if (hooks.whileWaiting) hooks.whileWaiting();
    }
    // What the program wrote before it ended is in the pipe; what a child of it writes later
    // is not taken.
    if (isPipeOpen) ReadWhatThePipeHolds(readEnd, take);
    if (processEnd >= 0) ::close(processEnd);
    ::close(readEnd);
    return true;
}

std::string OwnProgramFolder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof path)) return {};
    std::string file(path, static_cast<size_t>(length));
    return file.substr(0, file.rfind('/') + 1);
}
