#pragma once

#include <string>

// The one folder that the emulator, the loader and the updater share for their settings
// (user.ini under profiles/saturn, win.ini, the memory files): $VESTREL_WINDIR when set,
// else $XDG_CONFIG_HOME/vestrel, else ~/.config/vestrel. It is not created here.
std::string WindowsFolder();

// The folder for run-time files such as the single-instance locks: $XDG_RUNTIME_DIR when
// set, else /tmp.
std::string RuntimeFolder();

// The folder for temporary files: $TMPDIR when it names a folder by its full path, else /tmp
// (a TMPDIR that is empty, relative, missing or not a folder is passed over, as the system's
// own tools do).
std::string TemporaryFolder();
