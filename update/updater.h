#pragma once

#include "update/archive_reader.h"

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

// The name of the presence the loader holds while its main window exists; the updater waits
// for it to go before it touches the loader's files.
inline constexpr std::string_view LoaderPresenceName = "TLoaderByDervo";

// What the updater does to the world, so that tests can stand in for each part.
struct UpdaterServices {
    // The handle of the loader's presence (its process id), 0 when no loader is there.
    std::function<int()> findLoader;
    std::function<void(int milliseconds)> sleep;
    // Starts the loader again; its result is not looked at.
    std::function<void()> startLoader;
    // Where the error texts go.
    std::ostream* console = nullptr;
    // Sees every change the install and the recovery make on disk (empty in the program).
    DiskChangeHook beforeDiskChange;
};

// The updater's whole run in the current folder: logs its wait for the loader in
// out.log.txt; when the loader went away in time, settles what a killed run left (what it
// kept goes into the log and on the console, a line each) and unpacks update.rar; then starts
// the loader.
// Returns the exit code: 0, or 1 when the log cannot be written (then it neither unpacks
// nor starts the loader).
int RunUpdater(const UpdaterServices& services);

// Goes through the archive, writing every entry into a staging folder inside the current
// folder, and moves the entries into place only when the whole archive is written: an
// archive that is refused anywhere leaves the current folder as it was. 1 when the archive
// was gone through (also when an entry failed, which ends it early), 0 when it could not be
// opened or its header data is broken. failedEntry hears of the entry that could not be
// written or put in place, with the text of why. No more than limits allow is unpacked;
// beforeChange sees every change made on disk (StagedTree).
using FailedEntryNote = std::function<void(const std::string& entry, std::string_view why)>;
int UnpackArchive(const std::string& archiveName, std::ostream& console, const FailedEntryNote& failedEntry,
                  const UnpackLimits& limits = {}, const DiskChangeHook& beforeChange = {});

// The console texts of an archive that cannot be opened and of an entry that cannot be
// written; codes without a text write nothing.
void ReportOpenError(int code, const std::string& archiveName, std::ostream& console);
void ReportProcessError(int code, std::ostream& console);
std::string_view ProcessErrorText(int code);
