/*
 * Runs CheckForUpdate against a real HTTP server on the loopback address, with temporary folders
 * for the emulator and the loader. A test sets the server's answers by path, calls Check(), then
 * compares the outcome, the host's recorded events, the files left on disk and often the paths
 * requested. A successful check fetches ver.htm, asks the user, fetches the archive and its
 * signature, writes the updater, starts it and ends the loader; the failure tests break that chain
 * at one step and look for traces of later ones. The version, trusted comment and archive path
 * rules are also tested directly, without server or host.
 */
#include "update/update_check.h"

#include "platform/file_names.h"
#include "tests/platform/temp_folder.h"
#include "tests/process_status.h"
#include "tests/update/loopback_server.h"
#include "tests/update/signing.h"

#include <gtest/gtest.h>

namespace {

using Behaviour = LoopbackServer::Behaviour;

// The loader's side of the check, recorded: every message, question and start, and whether
// the main window was enabled whenever it asked or told something.
class RecordingHost : public UpdateCheckHost {
public:
    // ShowMessage and AskOkCancel test the state kept here, so a dialog raised between "disable"
    // and "enable" fails even in tests that don't compare the whole event list.
    void SetWindowEnabled(bool isEnabled) override {
        events.push_back(isEnabled ? "enable" : "disable");
        isWindowEnabled = isEnabled;
    }
    void ShowMessage(const std::string& text) override {
        EXPECT_TRUE(isWindowEnabled);
        events.push_back("message: " + text);
    }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        EXPECT_TRUE(isWindowEnabled);
        events.push_back("ask: " + caption + ": " + text);
        return answer;
    }
    // The event is recorded before the flag is looked at, so "write updater" means an attempt, not
    // a success. On success a real file is written, which lets the folder listings show it.
    bool WriteUpdater(const std::string& path) override {
        events.push_back("write updater");
        if (!canWriteUpdater) return false;
        WriteFile(path, "the updater");
        return true;
    }
    // Starts no process; it only joins the call into one line, such as "start L/update 0.8.3c in
    // L/" for a loader folder L, and returns canStart as the result.
    bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder) override {
        std::string line = "start " + program;
        for (const std::string& argument : arguments) line += " " + argument;
        events.push_back(line + " in " + folder);
        return canStart;
    }
    // Unlike a real exit this returns, so the test can go on to examine the events and files.
    void Terminate() override { events.push_back("terminate"); }

    // The defaults let a whole update succeed; a test clears the flag of the step it wants to
    // fail.
    bool answer = true, canWriteUpdater = true, canStart = true, isWindowEnabled = true;
    std::vector<std::string> events;
};

// Has the form AskOkCancel records: the caption "Warning", a colon, then the question's text.
constexpr const char* kQuestion = "ask: Warning: There is newer version. Do you want to update?";

class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() {
        std::filesystem::create_directories(emulator);
        std::filesystem::create_directories(loader);
        settings.homePageAddress = server.Address();
        settings.publicKey = key.PublicKeyLine();
        settings.loaderVersion = "0.8.3c";
        settings.emulatorFolder = emulator + "/";
        settings.loaderFolder = loader + "/";
        // A stalled answer is given up after one second without data, which keeps the stall cases
        // short. The total limit is as long as the hang guard, so it doesn't cut off a slow but
        // working download.
        for (DownloadLimits* limits : {&settings.versionLimits, &settings.archiveLimits, &settings.signatureLimits}) {
            limits->connectSeconds = 5;
            limits->stallSeconds = 1;
            limits->totalSeconds = kHangGuard.count();  // a download ends by its answer, or stalls
        }
        // Small enough for a 5000-byte body to go over the cap.
        settings.archiveLimits.maxBytes = 4096;
    }

    // A server offering version 0.9 with a signed archive under files/.
    void OfferUpdate() {
        server.Set("/ver.htm", {"0.9\r\nfiles/update.rar\r\n"});
        server.Set("/files/update.rar", {archive});
        server.Set("/files/update.rar.minisig", {key.Sign(archive)});
    }

    UpdateCheckOutcome Check() { return CheckForUpdate(settings, host); }

    LoopbackServer server;
    TempFolder folder;
    // Built from folder, so both must stay declared after it; the constructor then creates the two
    // directories.
    std::string emulator = folder / "emulator", loader = folder / "loader";
    std::string archive = "Rar!\x1a\x07 the new loader";
    TestSigningKey key;
    UpdateCheckSettings settings;
    RecordingHost host;
};

TEST_F(UpdateCheckTest, OnlyANewerVersionAsks) {
    // Refusing the question separates the cases without a download: a newer version ends as
    // Cancelled, any other as UpToDate.
    host.answer = false;
    struct Case {
        std::string versionFile;
        bool isUpToDate;
    };
    // Only the first line counts: "\r\n0.8.3d\r\n" has an empty one and is up to date, while
    // "0.8.4\r\n" asks although it names no archive. A trailing space makes the version unusable,
    // and that also counts as up to date.
    for (const Case& c : {Case{"0.8.3c\r\nfiles/update.rar\r\n", true}, Case{"0.8.3c", true},
                          Case{"0.8.3c\nfiles/update.rar\n", true}, Case{"0.8.3d\r\n", false},
                          Case{"0.8.4\r\n", false}, Case{"0.9\r\n", false}, Case{"0.8.3C\r\n", true},
                          Case{"0.8.3c \r\n", true}, Case{"0.8.2\r\n", true}, Case{"0.8.3\r\n", true},
                          Case{"\r\n0.8.3d\r\n", true}, Case{"", true}}) {
        SCOPED_TRACE(c.versionFile);
        server.Set("/ver.htm", {c.versionFile});
        host.events.clear();
        EXPECT_EQ(Check(), c.isUpToDate ? UpdateCheckOutcome::UpToDate : UpdateCheckOutcome::Cancelled);
        // The window is enabled again before the user is told or asked anything, and nothing
        // follows a refusal.
        std::vector<std::string> expected = {"disable", "enable",
                                             c.isUpToDate ? "message: File is up to date :-)" : kQuestion};
        EXPECT_EQ(host.events, expected);
        // Only the version file is kept, in the emulator's folder.
        EXPECT_EQ(ListTree(folder.path), "emulator\nemulator/ver.htm\nloader\n");
        EXPECT_EQ(ReadFile(emulator + "/ver.htm"), c.versionFile);
    }
    // A refused question must not lead to a request for the archive.
    for (const std::string& path : server.Requests()) EXPECT_EQ(path, "/ver.htm");
}

// Parts compare as numbers, so 0.10 is later than 0.9 because 10 > 9. A letter ranks above no
// letter, and its case makes no difference. Text that isn't a version, an empty string on either
// side or a number as large as 9999999999 gives false, so a malformed ver.htm can't offer an
// update.
TEST(Version, OnlyALaterVersionIsNewer) {
    struct Case {
        const char *offered, *running;
        bool isNewer;
    } cases[] = {
        {"0.8.4", "0.8.3c", true},    {"0.8.3d", "0.8.3c", true},  {"0.8.3c", "0.8.3", true},
        {"0.10", "0.9", true},        {"0.8.3c.1", "0.8.3c", true}, {"1", "0.99z", true},
        {"0.8.3C", "0.8.3c", false},  {"0.8.3c", "0.8.3c", false}, {"0.8.3", "0.8.3c", false},
        {"0.9", "0.10", false},       {"0.8.2", "0.8.3c", false},  {"", "0.8.3c", false},
        {"0.9 ", "0.8.3c", false},    {"v0.9", "0.8.3c", false},   {"0..9", "0.8.3c", false},
        {"0.9-rc", "0.8.3c", false},  {"9999999999", "0.8", false}, {"0.9", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsNewerVersion(c.offered, c.running), c.isNewer) << c.offered << " / " << c.running;
}

// The version must be a whole tab-separated field: "xversion:0.9" and "version:0.9.1" contain the
// wanted text but don't match it exactly.
TEST(Version, TheTrustedCommentMustNameTheVersion) {
    EXPECT_TRUE(TrustedCommentNamesVersion("version:0.9", "0.9"));
    EXPECT_TRUE(TrustedCommentNamesVersion("timestamp:1\tfile:update.rar\tversion:0.9", "0.9"));
    for (const char* comment : {"", "version:0.8.3c", "version:0.9.1", "version: 0.9", "version:0.9 ",
                                "timestamp:1\tfile:update.rar", "xversion:0.9", "version:0.9x"})
        EXPECT_FALSE(TrustedCommentNamesVersion(comment, "0.9")) << comment;
}

// Signed as the README says, with the signing tool and a key pair made here.
TEST_F(UpdateCheckTest, AnArchiveSignedWithTheToolForItsVersionIsHandedOver) {
    const std::string tool = folder / "tool";
    std::filesystem::create_directories(tool);
    WriteFile(tool + "/update.rar", archive);
    const std::string log = tool + "/log.txt";
    // -W makes a key without a password, so neither this command nor the signing below stops to
    // prompt for one.
    const std::string make = "cd '" + tool + "' && minisign -G -W -p key.pub -s key.sec > log.txt 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << ReadFile(log);
    std::string publicKey = ReadFile(tool + "/key.pub");
    // -t sets the trusted comment, which has to name the offered version 0.9. The signature lands
    // beside the archive as update.rar.minisig.
    const std::string sign = "cd '" + tool + "' && minisign -S -s key.sec -m update.rar -t version:0.9 > log.txt 2>&1";
    ASSERT_EQ(std::system(sign.c_str()), 0) << ReadFile(log);
    settings.publicKey = publicKey;
    server.Set("/ver.htm", {"0.9\r\nfiles/update.rar\r\n"});
    server.Set("/files/update.rar", {archive});
    server.Set("/files/update.rar.minisig", {ReadFile(tool + "/update.rar.minisig")});
    EXPECT_EQ(Check(), UpdateCheckOutcome::UpdaterStarted);
}

TEST_F(UpdateCheckTest, NoVersionFileMeansNoConnection) {
    WriteFile(emulator + "/ver.htm", "0.8\r\n");
    // The first address answers 404, as no path was set on the server; the second relies on
    // nothing listening on port 1. Both failures must look the same to the user.
    std::string unreachable = "http://127.0.0.1:1/";
    for (const std::string& address : {server.Address(), unreachable}) {
        SCOPED_TRACE(address);
        settings.homePageAddress = address;
        host.events.clear();
        EXPECT_EQ(Check(), UpdateCheckOutcome::NoConnection);
        EXPECT_EQ(host.events,
                  (std::vector<std::string>{"disable", "enable", "message: Faild to connect with remote server :-("}));
        EXPECT_EQ(ListTree(folder.path), "emulator\nemulator/ver.htm\nloader\n");
        EXPECT_EQ(ReadFile(emulator + "/ver.htm"), "0.8\r\n");  // the older copy stays
    }
}

TEST_F(UpdateCheckTest, AVerifiedArchiveStartsTheUpdaterAndEndsTheLoader) {
    OfferUpdate();
    EXPECT_EQ(Check(), UpdateCheckOutcome::UpdaterStarted);
    // The first disable and enable pair surrounds the version download, the second the archive and
    // signature downloads. The updater is written before the message and gets the running version
    // as its argument; "terminate" comes last, after a successful start.
    EXPECT_EQ(host.events, (std::vector<std::string>{
                               "disable", "enable", kQuestion, "disable", "enable", "write updater",
                               "message: Update Downloaded, wait while updating. Click OK to update.",
                               "start " + loader + "/update 0.8.3c in " + loader + "/", "terminate"}));
    EXPECT_EQ(ListTree(loader), "update\nupdate.rar\nupdate.rar.minisig\n");
    EXPECT_EQ(ReadFile(loader + "/update.rar"), archive);
    // Signing again gives the same text because Ed25519 signatures are deterministic.
    EXPECT_EQ(ReadFile(loader + "/update.rar.minisig"), key.Sign(archive));
    EXPECT_EQ(server.Requests(),
              (std::vector<std::string>{"/ver.htm", "/files/update.rar", "/files/update.rar.minisig"}));
}

TEST_F(UpdateCheckTest, AnArchiveThatIsNotVerifiedNeverReachesTheUpdater) {
    // An archive from an earlier update is already there, so the test can show that a failed check
    // neither replaces nor deletes it.
    WriteFile(loader + "/update.rar", "the last update");
    std::string oversize(5000, 'x');
    struct Case {
        std::string name;
        std::string archivePath;                  // line 2 of ver.htm
        LoopbackServer::Answer archive, signature;
        std::string publicKey;
    };
    std::string good = key.PublicKeyLine();
    // A check that fetches everything takes three connections, so these 13 cases need at most 39
    // of the server's 64; keep that in mind when adding more. In the cut-short case the header
    // announces 21 bytes and 10 arrive. The last two signatures are valid for the bytes, and only
    // their trusted comments fail to name 0.9.
    for (const Case& c : {
             Case{"no signature", "files/update.rar", {archive}, {"", 404}, good},
             Case{"signature of other bytes", "files/update.rar", {archive}, {key.Sign(archive + "x")}, good},
             Case{"signature by another key", "files/update.rar", {archive}, {TestSigningKey().Sign(archive)}, good},
             Case{"no key in the settings", "files/update.rar", {archive}, {key.Sign(archive)}, ""},
             Case{"not a key in the settings", "files/update.rar", {archive}, {key.Sign(archive)}, "RWQ0123"},
             Case{"archive missing", "files/update.rar", {"", 404}, {key.Sign(archive)}, good},
             Case{"archive cut short", "files/update.rar", {archive, 200, Behaviour::CutShort}, {key.Sign(archive)}, good},
             Case{"archive over the cap", "files/update.rar", {oversize}, {key.Sign(oversize)}, good},
             Case{"archive stalls", "files/update.rar", {archive, 200, Behaviour::Stall}, {key.Sign(archive)}, good},
             Case{"signature stalls", "files/update.rar", {archive}, {key.Sign(archive), 200, Behaviour::Stall}, good},
             Case{"no archive line", "", {archive}, {key.Sign(archive)}, good},
             Case{"signed for an older version", "files/update.rar", {archive},
                  {key.Sign(archive, "ED", "version:0.8.3c")}, good},
             Case{"signed for no version", "files/update.rar", {archive},
                  {key.Sign(archive, "ED", "timestamp:1765792800\tfile:update.rar")}, good},
         }) {
        SCOPED_TRACE(c.name);
        server.Set("/ver.htm", {"0.9\r\n" + c.archivePath + "\r\n"});
        server.Set("/" + c.archivePath, c.archive);
        server.Set("/" + c.archivePath + ".minisig", c.signature);
        settings.publicKey = c.publicKey;
        host.events.clear();
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Check(), UpdateCheckOutcome::Failed);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kHangGuard);
        // Stops the test before back() could be called on an empty list.
        ASSERT_GE(host.events.size(), 2u);
        EXPECT_EQ(host.events.back(), "message: Error while downloading update :-(");
        // The events before the final message aren't compared as a whole; what matters in each
        // case is that the hand-over never began.
        for (const std::string& event : host.events) {
            EXPECT_NE(event, "write updater");
            EXPECT_NE(event, "terminate");
        }
        // Neither a partial download nor a signature file may be left behind.
        EXPECT_EQ(ListTree(loader), "update.rar\n");
        EXPECT_EQ(ReadFile(loader + "/update.rar"), "the last update");
    }
}

TEST_F(UpdateCheckTest, AnArchivePathThatLeavesTheServersFolderIsNeverFetched) {
    // A valid update is on offer, so the path line alone causes the failure. Even
    // "/files/update.rar", which names the real archive on this server, is refused for its leading
    // slash.
    OfferUpdate();
    for (std::string line : {"http://127.0.0.1:1/update.rar", "file:///etc/passwd", "/files/update.rar",
                                    "//127.0.0.1:1/update.rar", "../update.rar", "files/../../update.rar",
                                    "files\\..\\..\\update.rar", "\\update.rar", "files/update .rar",
                                    "files/update.rar\tx"}) {
        SCOPED_TRACE(line);
        server.Set("/ver.htm", {"0.9\r\n" + line + "\r\n"});
        host.events.clear();
        EXPECT_EQ(Check(), UpdateCheckOutcome::Failed);
        // The path is judged after the user agrees but before any download, hence no second
        // disable and enable pair.
        EXPECT_EQ(host.events,
                  (std::vector<std::string>{"disable", "enable", kQuestion,
                                            "message: Error while downloading update :-("}));
    }
    for (const std::string& path : server.Requests()) EXPECT_EQ(path, "/ver.htm");
    EXPECT_EQ(ListTree(loader), "");
}

TEST_F(UpdateCheckTest, AFailedHandOverLeavesTheLoaderOpen) {
    OfferUpdate();
    // The first round fails while writing the updater. The second writes it but can't start it,
    // since canStart is false in both.
    for (bool canWrite : {false, true}) {
        SCOPED_TRACE(canWrite);
        host.canWriteUpdater = canWrite;
        host.canStart = false;
        host.events.clear();
        EXPECT_EQ(Check(), UpdateCheckOutcome::Failed);
        EXPECT_EQ(host.events.back(), "message: Error while downloading update :-(");
        EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "terminate"), 0);
    }
}

TEST(ArchivePath, OnlyPathsBelowTheBaseAddressAreSafe) {
    // Only a whole ".." segment is refused, so "..rar" and "files/..x/update.rar" pass. A
    // backslash is accepted as a separator.
    for (const char* path : {"update.rar", "files/update.rar", "a/b/c-1.2_x~y.rar", "files\\update.rar", "..rar",
                             "files/..x/update.rar"})
        EXPECT_TRUE(IsSafeArchivePath(path)) << path;
    // A backslash separates segments here too, so "a\..\b" is refused like "a/../b". A colon, a
    // space or a control character, 0x7f included, also rules a path out.
    for (const char* path : {"", "/update.rar", "\\update.rar", "..", "../x", "a/..", "a/../b", "a\\..\\b",
                             "https://host/x.rar", "c:x.rar", "x y.rar", "x\x7f.rar", "x\n.rar"})
        EXPECT_FALSE(IsSafeArchivePath(path)) << path;
}

}  // namespace
