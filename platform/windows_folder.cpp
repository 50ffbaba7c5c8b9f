/*
 * Finds the program's folders from environment variables, falling back to the home folder or /tmp.
 */
#include "platform/windows_folder.h"

#include "platform/file_names.h"
#include "platform/files.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// An unset variable reads as empty, so callers test for both at once.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Without HOME the user's password entry decides, and without that the root folder.
std::string HomeFolder() {
    std::string home = Variable("HOME");
    if (!home.empty()) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "/";
}

}  // namespace

std::string WindowsFolder() {
    std::string folder = Variable("VESTREL_WINDIR");
    if (!folder.empty()) return folder;
    std::string config = Variable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is passed over, while VESTREL_WINDIR above is taken as it stands.
    if (config.empty() || config[0] != '/') config = JoinPath(HomeFolder(), ".config");
    return JoinPath(config, "vestrel");
}

std::string RuntimeFolder() {
    std::string folder = Variable("XDG_RUNTIME_DIR");
    return !folder.empty() && folder[0] == '/' ? folder : "/tmp";
}

std::string TemporaryFolder() {
    const std::string folder = Variable("TMPDIR");
    return !folder.empty() && folder[0] == '/' && KindOfFile(folder) == FileKind::Folder ? folder : "/tmp";
}
