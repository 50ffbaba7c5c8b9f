/*
 * Connects the main window to the update check. A click on Button25 reaches the member
 * CheckForUpdate, which gathers the settings and passes them with a MainWindowHost to the free
 * function of the same name; that function works on the window through the host's overrides.
 */
#include "loader/carried_files.h"
#include "loader/dialogs.h"
#include "loader/main_form.h"
#include "platform/detached_program.h"
#include "update/update_check.h"

#include <QCoreApplication>

namespace {

// The update check's view of the main window.
class MainWindowHost : public UpdateCheckHost {
public:
    // The host keeps references only, so the form, the dialogs, the start function and the flag
    // must outlive it.
    MainWindowHost(TLoaderByDervo& form, Dialogs& dialogs, const decltype(LoaderEnvironment::startProgram)& startProgram,
                   bool& isTerminateRequested)
        : form(form), dialogs(dialogs), startProgram(startProgram), isTerminateRequested(isTerminateRequested) {}

    void SetWindowEnabled(bool isEnabled) override {
        form.setEnabled(isEnabled);
        // The window shows that it takes no input before the download blocks the loop.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    void ShowMessage(const std::string& text) override { dialogs.ShowMessage(&form, QString::fromStdString(text)); }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        return dialogs.AskOkCancel(&form, QString::fromStdString(text), QString::fromStdString(caption));
    }
    bool WriteUpdater(const std::string& path) override { return WriteCarriedFile("UPDATE", path); }
    bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder) override {
        // A start function set in the environment takes the place of the real start, and its
        // answer is returned unchanged.
        if (startProgram) return startProgram(program, arguments, folder);
        return StartDetachedProgram(program, arguments, folder) > 0;
    }
    // Ends like the start-up's termination: the message loop stops and the close handler,
    // which would save the settings, never runs.
    void Terminate() override {
        // exit only tells the loop to stop and then returns, so the code after this call still
        // runs; the flag, shared with the form, records the request for it.
        isTerminateRequested = true;
        QCoreApplication::exit(0);
    }

private:
    TLoaderByDervo& form;
    Dialogs& dialogs;
    const decltype(LoaderEnvironment::startProgram)& startProgram;
    bool& isTerminateRequested;
};

}  // namespace

void TLoaderByDervo::Button25Click() { CheckForUpdate(); }

void TLoaderByDervo::CheckForUpdate() {
    UpdateCheckSettings settings;
    settings.homePageAddress = HomePageAddress;
    settings.publicKey = UpdatePublicKey;
    settings.loaderVersion = LoaderVersion;
    settings.emulatorFolder = EmulatorFolder;
    settings.loaderFolder = environment.ownFolder;
    // The host lives on the stack and is gone when this method returns. The leading :: is needed
    // because the member's own name would otherwise hide the free function.
    MainWindowHost host(*this, *environment.dialogs, environment.startProgram, isTerminateRequested);
    ::CheckForUpdate(settings, host);
}
