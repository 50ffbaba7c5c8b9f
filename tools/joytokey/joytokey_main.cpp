// joytokey: turns the sticks and buttons of game controllers into key presses on the X
// display. It runs in the folder that holds its settings file JoyToKey.ini, whose
// [LastStatus] FileName names the profile (FileName.cfg beside it) and StartIconified "1"
// starts it without a window; shown, it ends when its window is closed. It ends, releasing
// every key it holds, on SIGTERM or SIGINT.
#include "platform/file_names.h"
#include "platform/game_controllers.h"
#include "platform/key_injection.h"
#include "tools/joytokey/key_mapper.h"
#include "tools/joytokey/profile.h"

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// While a controller is attached its inputs are read this often; without one the tool only
// looks for arrivals, rarely.
constexpr int kReadInterval = 5;      // milliseconds
constexpr int kArrivalInterval = 500;  // milliseconds

int signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(signalPipe[1], &byte, 1);
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "joytokey: %s\n", message.c_str());
    return 1;
}

QString StatusText(const std::string& profile, const std::vector<std::string>& names) {
    QString text = QString("Profile: %1\n").arg(QString::fromStdString(profile));
    if (names.empty()) text += "Waiting for a game controller...\n";
    for (size_t i = 0; i < names.size(); ++i)
        text += QString("Joystick %1: %2\n").arg(i + 1).arg(QString::fromStdString(names[i]));
    return text + "Close this window when you are done.";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::fprintf(stderr, "usage: joytokey (in the folder of JoyToKey.ini and its profile)\n");
        return 2;
    }
    // An end asked for while the tool starts up is taken in once it runs.
    if (::pipe(signalPipe) != 0) return Fail("cannot make the signal pipe");
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    // The current folder may have been removed, or made unreadable, since the tool was started there.
    std::error_code folderError;
    const std::string folder = std::filesystem::current_path(folderError).string();
    if (folderError) return Fail("cannot find the current folder: " + folderError.message());
    ToolSettings settings = ReadToolSettings(folder);
    std::string profilePath = FindNoCase(JoinPath(folder, settings.profileName + ".cfg"));
    ParsedProfile parsed = ReadProfileFile(profilePath);
    if (!parsed.error.empty()) return Fail(parsed.error);

    std::string error;
    std::unique_ptr<XTestSink> sink = XTestSink::Open("", error);
    if (!sink) return Fail(error);
    GameControllers controllers;
    if (!controllers.IsReady()) return Fail("cannot read game controllers: " + controllers.Error());

    std::unique_ptr<QCoreApplication> application;
    if (settings.startIconified) application = std::make_unique<QCoreApplication>(argc, argv);
    else application = std::make_unique<QApplication>(argc, argv);

    QSocketNotifier endSignal(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&endSignal, &QSocketNotifier::activated, application.get(), &QCoreApplication::quit);

    std::unique_ptr<QLabel> window;
    if (!settings.startIconified) {
        window = std::make_unique<QLabel>();
        window->setWindowTitle("joytokey");
        window->setMargin(10);
        window->setText(StatusText(profilePath, {}));
        window->show();
    }

    KeyMapper mapper(parsed.profile, *sink);
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (controllers.Refresh() && window) window->setText(StatusText(profilePath, controllers.Names()));
        std::vector<ControllerState> states = controllers.States();
        mapper.Update(states);
        int interval = states.empty() ? kArrivalInterval : kReadInterval;
        if (reader.interval() != interval) reader.setInterval(interval);
    });
    reader.start(0);
    int status = application->exec();
    mapper.ReleaseAll();
    return status;
}
