#pragma once

#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "platform/file_names.h"
#include "platform/profile.h"
#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <QApplication>
#include <QString>
#include <QTimer>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <vector>

// Answers the loader's boxes and dialogs from a script and records what they were asked.
class ScriptedDialogs : public Dialogs {
public:
    void ShowMessage(QWidget*, const QString& text) override {
        messages.push_back(text.toStdString());
    }
    bool AskOkCancel(QWidget*, const QString& text, const QString& title) override {
        questions.push_back(title.toStdString() + ": " + text.toStdString());
        if (okAnswers.empty()) {
            ADD_FAILURE() << "unexpected question " << text.toStdString();
            return false;
        }
        bool answer = okAnswers.front();
        okAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> OpenFile(QWidget*, const QString& filter,
                                        const std::string& fileName) override {
        openRequests.push_back(filter.toStdString() + " [" + fileName + "]");
        if (chosenFiles.empty()) {
            ADD_FAILURE() << "unexpected open dialog " << filter.toStdString();
            return std::nullopt;
        }
        std::optional<std::string> answer = chosenFiles.front();
        chosenFiles.pop_front();
        return answer;
    }

    std::optional<std::string> ChooseFolder(QWidget*, const QString& title) override {
        folderRequests.push_back(title.toStdString());
        if (chosenFolders.empty()) {
            ADD_FAILURE() << "unexpected folder browser " << title.toStdString();
            return std::nullopt;
        }
        std::optional<std::string> answer = chosenFolders.front();
        chosenFolders.pop_front();
        return answer;
    }

    std::deque<bool> okAnswers;
    std::deque<std::optional<std::string>> chosenFiles;  // nothing: the user cancels
    std::vector<std::string> messages;
    std::vector<std::string> questions;
    std::vector<std::string> openRequests;  // "filter [file name]"
    std::deque<std::optional<std::string>> chosenFolders;  // nothing: the user cancels
    std::vector<std::string> folderRequests;  // the browser's titles
};

// Writes past room bytes fail in this process and the programs it starts, as on a full disk,
// for the life of the object.
class ScopedFullDisk {
public:
    explicit ScopedFullDisk(rlim_t room) {
        ::getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {room, previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    struct rlimit previous;
    void (*previousHandler)(int);
};

// A loader beside its emulator, with its own Windows folder, run-time folder and device
// folder (no optical drive until a test adds one).
class LoaderTest : public ::testing::Test {
protected:
    LoaderTest()
        : windows(temp / "windows"), own(temp / "my loader ü/"), devices(temp / "dev"),
          windowsVariable("VESTREL_WINDIR", windows.c_str()),
          runtimeVariable("XDG_RUNTIME_DIR", temp.path.c_str()) {
        for (const std::string& folder : {windows, own, devices})
            std::filesystem::create_directories(folder);
        WriteFile(own + "vestrel", "");
    }

    // Makes an optical drive appear as the next drive letter.
    void AddDrive(int number) { WriteFile(devices + "/sr" + std::to_string(number), ""); }

    LoaderEnvironment Environment() {
        LoaderEnvironment environment;
        environment.dialogs = &dialogs;
        environment.ownFolder = own;
        environment.deviceFolder = devices;
        return environment;
    }

    // The main window after its start-up sequence.
    std::unique_ptr<TLoaderByDervo> Start() {
        auto form = std::make_unique<TLoaderByDervo>(Environment());
        form->FormCreate();
        return form;
    }

    // Runs action on the modal window that opens next, once it is shown.
    static void WhenModalOpens(std::function<void(QWidget*)> action) {
        QTimer::singleShot(0, [action] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            action(modal);
        });
    }

    std::string WinIni() const { return windows + "/win.ini"; }
    std::string UserIni() const { return windows + "/profiles/saturn/user.ini"; }
    std::string SaturnFolder() const { return windows + "/profiles/saturn/"; }

    // A stored value, or nothing when the file, the section or the key is missing (or the
    // file is no settings text).
    static std::optional<std::string> Stored(const std::string& file, const char* section,
                                             const char* key) {
        if (!PathExists(file)) return std::nullopt;
        std::string problem;
        std::optional<IniDocument> document = IniDocument::FromFile(ReadFile(file), problem);
        return document ? document->Find(section, key) : std::nullopt;
    }
    void Store(const std::string& file, const char* section, const char* key,
               const std::string& value) {
        std::filesystem::create_directories(std::filesystem::path(file).parent_path());
        ASSERT_TRUE(WriteIniText(file, section, key, value)) << file;
    }

    TempFolder temp;
    std::string windows;
    std::string own;
    std::string devices;
    ScopedVariable windowsVariable;
    ScopedVariable runtimeVariable;
    ScriptedDialogs dialogs;
};
