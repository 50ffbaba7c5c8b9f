#pragma once

#include "update/download.h"

#include <string>
#include <string_view>
#include <vector>

// What the update check needs of the loader's main window and of the system; the loader
// gives the real ones, tests record them.
class UpdateCheckHost {
public:
    virtual ~UpdateCheckHost() = default;
    // The main window takes no input while a download runs.
    virtual void SetWindowEnabled(bool isEnabled) = 0;
    // A simple message box: the text and an OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const std::string& text, const std::string& caption) = 0;
    // Writes the updater program the loader carries to path, executable.
    [[nodiscard]] virtual bool WriteUpdater(const std::string& path) = 0;
    // Starts a program in folder without waiting for it.
    virtual bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& folder) = 0;
    // Ends the loader at once, without saving its settings.
    virtual void Terminate() = 0;
};

struct UpdateCheckSettings {
    std::string homePageAddress;  // the update server's base address, ending in '/'
    std::string publicKey;        // the key an update's signature must verify against
    std::string loaderVersion;
    std::string emulatorFolder;   // where ver.htm is kept
    std::string loaderFolder;     // where the archive, its signature and the updater go
    DownloadLimits versionLimits{.maxBytes = 1 << 16};
    DownloadLimits archiveLimits{.maxBytes = int64_t{256} << 20};
    DownloadLimits signatureLimits{.maxBytes = 1 << 12};
};

enum class UpdateCheckOutcome {
    NoConnection,    // ver.htm could not be fetched
    UpToDate,
    Cancelled,
    Failed,          // the archive or its signature could not be fetched, or did not verify
    UpdaterStarted,  // and the loader was asked to end
};

// The file names the check uses, in the folders above.
inline constexpr std::string_view VersionFileName = "ver.htm";
inline constexpr std::string_view ArchiveFileName = "update.rar";
inline constexpr std::string_view SignatureSuffix = ".minisig";
inline constexpr std::string_view UpdaterFileName = "update";

// "Check for update": fetches ver.htm, compares its first line with the loader's version
// and, when it names a newer version and the user agrees, fetches the archive its second
// line names and the signature beside it, verifies the signature and that its trusted
// comment names that version, writes and starts the updater and ends the loader. The archive and signature arrive under a ".part" name and get their own names
// only once verified; a failed step deletes its ".part" files and leaves older files alone.
UpdateCheckOutcome CheckForUpdate(const UpdateCheckSettings& settings, UpdateCheckHost& host);

// Whether the second line of ver.htm may be fetched: a path relative to the server's base
// address, without a scheme, a leading separator, a ".." part, blanks or control characters.
bool IsSafeArchivePath(std::string_view path);

// Whether offered is a later version than running. A version is parts separated by '.',
// each a number with an optional run of letters after it ("0.8.3c"); numbers compare as
// numbers, letters without regard to case, and a part without letters comes before the same
// number with letters. When the parts are equal as far as both go, the one with more parts
// is later. Anything that is not such a version (empty, blanks, other characters, a part
// without its number) is never later, nor is anything offered to a running version that
// cannot be read.
bool IsNewerVersion(std::string_view offered, std::string_view running);

// The trusted comment that binds a signed archive to its version: "version:" and the first
// line of ver.htm. It is one of the comment's fields, which are separated by tabs.
bool TrustedCommentNamesVersion(std::string_view comment, std::string_view version);
