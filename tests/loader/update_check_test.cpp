/*
 * Drives the loader's update button from click to outcome against a loopback server, with scripted
 * dialog answers and a recorder in place of real program launches. The fixture stores the server's
 * address and a public key in win.ini and serves a version page, an archive and its signature. A
 * click compares versions, asks the user, downloads, verifies, writes the updater into the
 * loader's folder and starts it. Each test changes one input, then checks the dialogs, the files
 * left behind and whether the loader is ending.
 */
#include "tests/loader/loader_fixture.h"
#include "tests/update/loopback_server.h"
#include "tests/update/signing.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <sys/stat.h>

namespace {

// "Check for update" on the About page against a server of the test's own.
class LoaderUpdateTest : public LoaderTest {
protected:
    // The stored version matches the running one, so the start is no first start and resets
    // nothing. The served page names 0.9, so by default a click finds a newer version.
    LoaderUpdateTest() {
        Store(WinIni(), "Mloader", "version", "0.8.3c");
        Store(WinIni(), "Mloader", "HomePageAddress", server.Address());
        Store(WinIni(), "Mloader", "UpdatePublicKey", key.PublicKeyLine());
        server.Set("/ver.htm", {"0.9\r\nupdate.rar\r\n"});
        server.Set("/update.rar", {archive});
        server.Set("/update.rar.minisig", {key.Sign(archive)});
    }

    LoaderEnvironment Environment() {
        LoaderEnvironment environment = LoaderTest::Environment();
        // Records the launch instead of running it, and returns true as if the program had
        // started. The lambda holds this, so a form must not outlive the fixture.
        environment.startProgram = [this](const std::string& program, const std::vector<std::string>& arguments,
                                          const std::string& folder) {
            std::string line = program;
            for (const std::string& argument : arguments) line += " " + argument;
            starts.push_back(line + " in " + folder);
            return true;
        };
        return environment;
    }

    std::unique_ptr<TLoaderByDervo> Start() {
        auto form = std::make_unique<TLoaderByDervo>(Environment());
        form->FormCreate();
        return form;
    }

    void CheckForUpdate(TLoaderByDervo& form) { QTest::mouseClick(form.Button25, Qt::LeftButton); }

    LoopbackServer server;
    TestSigningKey key;
    // Not a real archive: the tests only sign these bytes and compare them, and nothing unpacks
    // them.
    std::string archive = "Rar!\x1a\x07 the next loader";
    std::vector<std::string> starts;
};

constexpr const char* kQuestion = "Warning: There is newer version. Do you want to update?";

TEST_F(LoaderUpdateTest, TheSameVersionIsUpToDateAndCancelKeepsOnlyTheVersionFile) {
    auto form = Start();
    server.Set("/ver.htm", {"0.8.3c\r\nupdate.rar\r\n"});
    CheckForUpdate(*form);
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{"File is up to date :-)"});

    server.Set("/ver.htm", {"0.9\r\nupdate.rar\r\n"});
    dialogs.okAnswers = {false};
    CheckForUpdate(*form);
    EXPECT_EQ(dialogs.questions, std::vector<std::string>{kQuestion});
    // Still the one message from the first click, so cancelling showed none.
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(ReadFile(own + "ver.htm"), "0.9\r\nupdate.rar\r\n");
    EXPECT_FALSE(PathExists(own + "update.rar"));
    EXPECT_FALSE(PathExists(own + "update"));
    EXPECT_TRUE(starts.empty());
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(form->IsTerminateRequested());
}

TEST_F(LoaderUpdateTest, AVerifiedUpdateWritesTheCarriedUpdaterStartsItAndEndsWithoutSaving) {
    auto form = Start();
    // Read after the start, so whatever the start itself wrote is already in it.
    std::string settingsBefore = ReadFile(WinIni());
    form->CheckBox8->setChecked(!form->CheckBox8->isChecked());  // a change that is never saved
    dialogs.okAnswers = {true};
    CheckForUpdate(*form);

    EXPECT_EQ(dialogs.questions, std::vector<std::string>{kQuestion});
    EXPECT_EQ(dialogs.messages,
              std::vector<std::string>{"Update Downloaded, wait while updating. Click OK to update."});
    EXPECT_EQ(starts, std::vector<std::string>{own + "update 0.8.3c in " + own});
    EXPECT_TRUE(form->IsTerminateRequested());
    EXPECT_EQ(ReadFile(own + "update.rar"), archive);
    EXPECT_EQ(ReadFile(own + "update.rar.minisig"), key.Sign(archive));
    // The updater written out is the one this build made.
    EXPECT_EQ(ReadFile(own + "update"), ReadFile(VESTREL_BINARY_DIR "/bin/update"));
    struct stat info;
    ASSERT_EQ(::stat((own + "update").c_str(), &info), 0);
    // The updater must be executable to be started, so its permission bits are checked as well as
    // its bytes.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_EQ(ReadFile(WinIni()), settingsBefore);
}

TEST_F(LoaderUpdateTest, WithoutAKeyOrAVerifiedSignatureTheLoaderStaysAndWritesNoUpdater) {
    // First no key at all, then the key of another pair, which did not sign the served archive.
    for (const std::string& publicKey : {std::string(), TestSigningKey().PublicKeyLine()}) {
        SCOPED_TRACE(publicKey);
        Store(WinIni(), "Mloader", "UpdatePublicKey", publicKey);
        auto form = Start();
        dialogs.okAnswers = {true};
        // Both rounds share the dialogs, so the first round's message would otherwise be counted
        // in the second.
        dialogs.messages.clear();
        CheckForUpdate(*form);
        EXPECT_EQ(dialogs.messages, std::vector<std::string>{"Error while downloading update :-("});
        EXPECT_FALSE(PathExists(own + "update.rar"));
        EXPECT_FALSE(PathExists(own + "update"));
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(form->isEnabled());
        EXPECT_FALSE(form->IsTerminateRequested());
    }
}

}  // namespace
