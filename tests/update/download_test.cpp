/*
 * Drives DownloadFile against a LoopbackServer inside the test process and checks its result
 * together with what is left at the target path. A kept download must match the served bytes
 * exactly, and a refused one must leave no file there. The other tests cover addresses that cannot
 * be fetched and a target path already taken by a symbolic link.
 */
#include "update/download.h"

#include "platform/file_names.h"
#include "tests/platform/temp_folder.h"
#include "tests/process_status.h"
#include "tests/update/loopback_server.h"

#include <gtest/gtest.h>

namespace {

using Behaviour = LoopbackServer::Behaviour;

// The whole download is bounded only by the hang guard: a download that ends before it was
// ended by its answer or by the stall limit, never by the clock.
constexpr DownloadLimits kTestLimits{
    .connectSeconds = 5, .stallSeconds = 1, .totalSeconds = kHangGuard.count(), .maxBytes = 1000};

TEST(DownloadFile, OnlyAWholeBodyWithinTheBoundsIsKept) {
    struct Case {
        std::string name;
        LoopbackServer::Answer answer;
        bool isKept;
    };
    // 600 bytes is well under the 1000-byte cap, so the cut-short and stalled cases can't be
    // refused for their size.
    std::string body(600, 'x');
    for (const Case& c : {Case{"whole", {body}, true},
                          Case{"whole, no length", {body, 200, Behaviour::NoLength}, true},
                          Case{"exactly the cap", {std::string(1000, 'y')}, true},
                          Case{"empty", {""}, true},
                          Case{"not found", {"missing", 404}, false},
                          Case{"server error", {"broken", 500}, false},
                          Case{"cut short", {body, 200, Behaviour::CutShort}, false},
                          Case{"over the cap", {std::string(1001, 'z')}, false},
                          Case{"over the cap, no length", {std::string(5000, 'z'), 200, Behaviour::NoLength}, false},
                          Case{"stalled", {body, 200, Behaviour::Stall}, false}}) {
        SCOPED_TRACE(c.name);
        // A new server and folder for each case, so a file kept by one case can't be found by the
        // next.
        LoopbackServer server;
        server.Set("/file.bin", c.answer);
        TempFolder folder;
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(DownloadFile(server.Address() + "file.bin", folder / "file.part", kTestLimits), c.isKept);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kHangGuard);
        if (c.isKept) EXPECT_EQ(ReadFile(folder / "file.part"), c.answer.body);
        else EXPECT_FALSE(PathExists(folder / "file.part"));
    }
}

TEST(DownloadFile, OtherSchemesAndUnreachableServersFail) {
    TempFolder folder;
    WriteFile(folder / "secret.txt", "local");
    int closedPort;
    {
        LoopbackServer server;  // a port that was just free and is closed again
        closedPort = std::stoi(server.Address().substr(17));
    }
    for (const std::string& url : std::vector<std::string>{"file://" + folder / "secret.txt", "ftp://127.0.0.1/x",
                            "http://127.0.0.1:" + std::to_string(closedPort) + "/ver.htm", std::string("not a url")}) {
        EXPECT_FALSE(DownloadFile(url, folder / "out.part", kTestLimits)) << url;
        EXPECT_FALSE(PathExists(folder / "out.part")) << url;
    }
}

TEST(DownloadFile, ALinkAtTheTargetIsReplacedNotWrittenThrough) {
    LoopbackServer server;
    server.Set("/ver.htm", {"0.9\r\n"});
    TempFolder folder;
    WriteFile(folder / "theirs.txt", "theirs");
    std::filesystem::create_symlink(folder / "theirs.txt", folder / "ver.htm.part");
    EXPECT_TRUE(DownloadFile(server.Address() + "ver.htm", folder / "ver.htm.part", kTestLimits));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "ver.htm.part"));
    EXPECT_EQ(ReadFile(folder / "ver.htm.part"), "0.9\r\n");
    // Had the download followed the link, these bytes would now be "0.9\r\n".
    EXPECT_EQ(ReadFile(folder / "theirs.txt"), "theirs");
}

}  // namespace
