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
    virtual bool WriteUpdater(const std::string& path) = 0;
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
// and, when they differ and the user agrees, fetches the archive its second line names and
// the signature beside it, verifies the signature, writes and starts the updater and ends
// the loader. The archive and signature arrive under a ".part" name and get their own names
// only once verified; a failed step deletes its ".part" files and leaves older files alone.
UpdateCheckOutcome CheckForUpdate(const UpdateCheckSettings& settings, UpdateCheckHost& host);

// Whether the second line of ver.htm may be fetched: a path relative to the server's base
// address, without a scheme, a leading separator, a ".." part, blanks or control characters.
bool IsSafeArchivePath(std::string_view path);
