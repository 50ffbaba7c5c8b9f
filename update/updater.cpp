/*
 * Waits for the running loader to end, unpacks the downloaded archive over the current folder and
 * starts the loader again. RunUpdater polls for the loader, settles what ended runs left, then
 * calls UnpackArchive, which stages every entry in a StagedTree and installs the tree only after
 * the last header is read. Failures are told on the console, and those tied to an entry also go
 * through a callback into the log. A log line that cannot be written makes the run return 1
 * without starting the loader.
 */
#include "update/updater.h"

#include "update/archive_reader.h"

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kLogName = "out.log.txt";
constexpr const char* kArchiveName = "update.rar";
// With the sleep below, 1000 polls of 10 ms wait at least 10 seconds.
constexpr int kPollLimit = 1000;
constexpr int kPollMilliseconds = 10;
constexpr int kPauseMilliseconds = 500;
constexpr int kRepeatedAttempts = 5;

// out.log.txt: every line ends in CR LF and is on disk before the next step, so a write that
// fails is seen at once.
class Log {
public:
    // "wb" empties the log of an earlier run; when the open fails, file is null and every Line
    // call returns false.
    Log() : file(std::fopen(kLogName, "wb"), std::fclose) {}

    bool Line(const std::string& text) {
        return file && std::fputs((text + "\r\n").c_str(), file.get()) >= 0 && std::fflush(file.get()) == 0;
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file;
};

}  // namespace

std::string_view ProcessErrorText(int code) {
    switch (code) {
        case ArchiveBadData: return "CRC error";
        case ArchiveBadArchive: return "Bad volume";
        case ArchiveUnknownFormat: return "Unknown archive format";
        case ArchiveOpenFailed: return "Volume open error";
        case ArchiveCreateFailed: return "File create error";
        case ArchiveCloseFailed: return "File close error";
        case ArchiveReadFailed: return "Read error";
        case ArchiveWriteFailed: return "Write error";
        case ArchiveUnknown: return "Unknown error";
        default: return {};
    }
}

void ReportProcessError(int code, std::ostream& console) { console << ProcessErrorText(code); }

void ReportOpenError(int code, const std::string& archiveName, std::ostream& console) {
    std::string text;
    switch (code) {
        case ArchiveNoMemory: text = "Not enough memory"; break;
        case ArchiveBadData: text = archiveName + ": archive header broken"; break;
        case ArchiveBadArchive: text = archiveName + " is not RAR archive"; break;
        case ArchiveOpenFailed: text = "Cannot open " + archiveName; break;
        case ArchiveUnknown: text = "Unknown error"; break;
        default: return;
    }
    console << "\r\n" << text;
}

// Returns 0 when the archive does not open or a header is broken, which the caller tries again,
// and 1 otherwise, even when an entry or the install failed.
int UnpackArchive(const std::string& archiveName, std::ostream& console, const FailedEntryNote& failedEntry,
                  const UnpackLimits& limits, const DiskChangeHook& beforeChange) {
    ArchiveReader archive(limits);
    int opened = archive.Open(archiveName);
    if (opened != ArchiveOk) {
        ReportOpenError(opened, archiveName, console);
        return 0;
    }
    const auto fail = [&](int code, const std::string& name) {
        ReportProcessError(code, console);
        if (failedEntry) failedEntry(name, ProcessErrorText(code));
    };
    // Everything goes into the staging tree first; the folder changes only once the whole
    // archive is there.
    StagedTree tree(".", beforeChange);
    if (!tree.IsReady()) {
        fail(ArchiveCreateFailed, tree.StagingName());
        return 1;
    }
    int header;
    while ((header = archive.ReadHeader()) == ArchiveOk) {
        int extracted = archive.ExtractEntry(tree);
        if (extracted != ArchiveOk) {
            fail(extracted, archive.EntryName());
            return 1;
        }
    }
    archive.Close();
    // Returning here destroys the tree uninstalled, so the next attempt stages everything from the
    // start.
    if (header == ArchiveBadData) {
        console << "\r\nRar file header broken";
        return 0;
    }
    std::string refused;
    if (!tree.Install(refused)) fail(ArchiveCreateFailed, refused);
    return 1;
}

int RunUpdater(const UpdaterServices& services) {
    Log log;
    int handle = services.findLoader();
    if (!log.Line("i: " + std::to_string(handle))) return 1;

    int counter = 0;
    // If the third poll finds no loader, counter ends at 3; if none was there at the start, the
    // loop is skipped and counter stays 0.
    while (handle != 0 && counter < kPollLimit) {
        handle = services.findLoader();
        if (!log.Line("i: " + std::to_string(handle) + " t: " + std::to_string(counter))) return 1;
        services.sleep(kPollMilliseconds);
        ++counter;
    }
    if (!log.Line("t: " + std::to_string(counter))) return 1;
    services.sleep(kPauseMilliseconds);

    // A presence that went only at the last poll counts as still there.
    if (counter < kPollLimit) {
        // Log.Line stands first in each && below, so later lines are still tried after one fails,
        // and the flag stays false once it is false.
        bool isLogWritten = true;
        FailedEntryNote noteFailure = [&](const std::string& entry, std::string_view why) {
            isLogWritten = log.Line(entry + ": " + std::string(why)) && isLogWritten;
        };
        // What was kept is told on the console too, where the user looks: a kept unfinished
        // update refuses the archive with no more than "File create error".
        for (const std::string& problem : StagedTree::Recover(".", true, services.beforeDiskChange)) {
            isLogWritten = log.Line(problem) && isLogWritten;
            *services.console << problem << "\r\n";
        }
        counter = 0;
        int unpacked = UnpackArchive(kArchiveName, *services.console, noteFailure, {}, services.beforeDiskChange);
        // The first call is not counted: an archive that never opens is tried six times.
        while (unpacked == 0 && counter < kRepeatedAttempts) {
            unpacked = UnpackArchive(kArchiveName, *services.console, noteFailure, {}, services.beforeDiskChange);
            ++counter;
        }
        // Checked only after unpacking, so the new files may already be in place when this returns
        // 1.
        if (!isLogWritten) return 1;
    }
    // Reached also after a timeout or a refused archive, so 0 does not mean that the update was
    // installed.
    services.startLoader();
    return 0;
}
