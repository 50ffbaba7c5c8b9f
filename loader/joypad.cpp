// The joystick tool: its profile written from player 1's keys, its settings, and its runs.
#include "loader/dialogs.h"
#include "platform/key_codes.h"
#include "loader/keyboard_dialogs.h"
#include "loader/main_form.h"
#include "platform/profile.h"

#include <QFile>
#include <QProcess>
#include <cstdio>

namespace {

constexpr char kJoyProfile[] = "mmconf.cfg";
constexpr char kJoyProfileName[] = "mmconf";
constexpr char kJoySettings[] = "JoyToKey.ini";
constexpr char kJoyProgram[] = "joytokey";

// The profile's joystick keys and the index in the key map of the pad key each presses.
struct JoystickKey {
    const char* key;
    int padKey;
};
constexpr JoystickKey kJoystickKeys[] = {
    {"Axis1n", 2},   {"Axis1p", 3},   {"Axis2n", 0},   {"Axis2p", 1},   {"Button01", 4},
    {"Button02", 5}, {"Button03", 6}, {"Button04", 7}, {"Button05", 8}, {"Button06", 9},
    {"Button07", 10}, {"Button08", 11}, {"Button09", 12},
};

// How a joystick key presses one keyboard key, the key named by its virtual-key code.
std::string KeyValue(int code) {
    char text[32];
    std::snprintf(text, sizeof text, "1, %02X:00:00,  0", unsigned(VirtualKeyOfKeyCode(code)));
    return text;
}

// Ends a tool that is still running: asked first, then made to.
void EndProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(-1);
    }
}

}  // namespace

std::string TLoaderByDervo::JoyFilePath(const char* name) const { return EmulatorFolder + name; }

bool TLoaderByDervo::WriteJoyText(const std::string& file, const char* section, const char* key,
                                  const std::string& value) {
    if (WriteIniText(file, section, key, value)) return true;
    environment.dialogs->ShowMessage(this, QString("Unable to write to %1").arg(QFile::decodeName(file.c_str())));
    return false;
}

bool TLoaderByDervo::WriteJoyFile() {
    const std::string profile = JoyFilePath(kJoyProfile);
    if (!WriteJoyText(profile, "General", "FileVersion", "37")) return false;
    if (!WriteJoyText(profile, "General", "NumberOfJoysticks", "1")) return false;
    for (const JoystickKey& key : kJoystickKeys) {
        int code = KeyCodeOfText(P1Keys[size_t(key.padKey)]);
        if (!WriteJoyText(profile, "Joystick 1", key.key, KeyValue(code))) return false;
    }
    return true;
}

bool TLoaderByDervo::WriteJoySettings(bool startIconified) {
    const std::string settings = JoyFilePath(kJoySettings);
    return WriteJoyText(settings, "LastStatus", "StartIconified", startIconified ? "1" : "0") &&
           WriteJoyText(settings, "LastStatus", "FileName", kJoyProfileName);
}

// The tool is part of the installation: it runs from the loader's own folder, in the
// emulator's folder, where its files lie.
bool TLoaderByDervo::StartJoyToKey() {
    EndJoyToKey();
    JoyToKeyProcess = std::make_unique<QProcess>();
    std::string program = environment.ownFolder + kJoyProgram;
    JoyToKeyProcess->setProgram(QFile::decodeName(program.c_str()));
    JoyToKeyProcess->setWorkingDirectory(QFile::decodeName(EmulatorFolder.c_str()));
    JoyToKeyProcess->setProcessChannelMode(QProcess::ForwardedChannels);
    JoyToKeyProcess->start();
    return JoyToKeyProcess->waitForStarted(-1);
}

bool TLoaderByDervo::RunPad() {
    if (!WriteJoySettings(true)) return false;
    StartJoyToKey();
    return true;
}

void TLoaderByDervo::EndJoyToKey() {
    if (JoyToKeyProcess) EndProcess(*JoyToKeyProcess);
}

// A profile that cannot be written is said in WriteJoyText's box; nothing follows the write.
void TLoaderByDervo::Button5Click() { static_cast<void>(WriteJoyFile()); }

void TLoaderByDervo::Button11Click() {
    if (!WriteJoySettings(false)) return;
    hide();
    if (StartJoyToKey()) JoyToKeyProcess->waitForFinished(-1);
    show();
}
