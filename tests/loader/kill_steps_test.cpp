// The writing tools stopped at each change they make to the disk, by SIGINT, SIGTERM or
// SIGKILL: the files that were at the output names stay whole (a disc image and its TOC
// file old or new together), a caught signal leaves no temporary, and the next run removes
// what a killed one left.
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts build/bin/PROGRAM in folder, stopping itself before its change stopAt (0: none);
// the process id.
pid_t Start(const std::string& folder, std::vector<std::string> arguments, int stopAt) {
    arguments[0] = VESTREL_BINARY_DIR "/bin/" + arguments[0];
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (stopAt > 0) ::setenv("VESTREL_STOP_BEFORE_CHANGE", std::to_string(stopAt).c_str(), 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        if (::chdir(folder.c_str()) != 0 || ::dup2(quiet, 1) < 0 || ::dup2(quiet, 2) < 0) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return child;
}

// The temporaries of our writers in folder.
std::string Temporaries(const std::string& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".vestrel-") != std::string::npos) names += entry.path().filename().string() + " ";
    return names;
}

struct Tool {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;  // replaced together, or not at all
};

TEST(KillSteps, AToolStoppedAtAnyStepLeavesTheOldFilesOrTheNewOnes) {
    const ScopedVariable noWindowsFolder("VESTREL_WINDIR", nullptr);
    const Tool tools[] = {
        {"mkrawdisc", {"mkrawdisc", "--iso", "game.iso", "--image", "game.bin", "--toc", "game.toc"}, {"game.bin", "game.toc"}},
        {"iso2raw", {"iso2raw", "game.iso", "game.bin"}, {"game.bin"}},
        {"gentoc", {"gentoc", "game.cue"}, {"toc.bin"}},
        {"vestrel-headless",
         {"vestrel-headless", "--bios", VESTREL_BINARY_DIR "/boot/vestrel-boot.bin", "--frames", "2", "--wav", "game.wav"},
         {"game.wav"}},
    };
    for (const Tool& tool : tools) {
        bool hasMoreSteps = true;
        for (int step = 1; hasMoreSteps; ++step) {
            for (const int signal : {SIGINT, SIGTERM, SIGKILL}) {
                SCOPED_TRACE(std::string(tool.name) + " stopped before change " + std::to_string(step) + " by " +
                             strsignal(signal));
                TempFolder folder;
                WriteFile(folder / "game.iso", std::string(40 * 2048, 'i'));
                WriteFile(folder / "game.cue", "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
                for (const std::string& output : tool.outputs) WriteFile(folder / output, "old " + output);
                const pid_t child = Start(folder.path, tool.arguments, step);
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
                if (!WIFSTOPPED(status)) {
                    // Every change has been stopped at: this run made them all.
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                    hasMoreSteps = false;
                    break;
                }
                ::kill(child, signal);
                ::kill(child, SIGCONT);
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
                // The outputs are all old or all new, each whole.
                int oldOnes = 0;
                for (const std::string& output : tool.outputs) {
                    const std::string text = ReadFile(folder / output);
                    if (text == "old " + output) ++oldOnes;
                    else EXPECT_GT(text.size(), 8u) << output;
                }
                EXPECT_TRUE(oldOnes == 0 || oldOnes == int(tool.outputs.size())) << oldOnes;
                if (signal != SIGKILL) {
                    EXPECT_EQ(Temporaries(folder.path), "");
                    continue;
                }
                // The next run sweeps what the killed one left.
                const pid_t next = Start(folder.path, tool.arguments, 0);
                ASSERT_EQ(::waitpid(next, &status, 0), next);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
                EXPECT_EQ(Temporaries(folder.path), "");
            }
        }
    }
}

}  // namespace
