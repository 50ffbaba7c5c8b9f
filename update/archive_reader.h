#pragma once

#include <memory>
#include <string>

struct archive;

// Result codes of the archive reader, with the values the updater's messages are keyed on.
enum ArchiveResult : int {
    ArchiveOk = 0,
    ArchiveEnd = 10,            // no further entry
    ArchiveNoMemory = 11,
    ArchiveBadData = 12,        // broken header data, or entry data that fails its check
    ArchiveBadArchive = 13,     // not an archive of a readable kind
    ArchiveUnknownFormat = 14,
    ArchiveOpenFailed = 15,
    ArchiveCreateFailed = 16,   // the entry's file or folder cannot be made, or is refused
    ArchiveCloseFailed = 17,
    ArchiveReadFailed = 18,
    ArchiveWriteFailed = 19,
    ArchiveSmallBuffer = 20,
    ArchiveUnknown = 21,
};

// Reads a RAR archive entry by entry and writes each entry into the current folder under
// the path stored for it. Entries are refused (ArchiveCreateFailed) when their path is
// absolute or has a ".." part, when they are anything but a regular file or a folder
// (symbolic and hard links, devices, pipes), or when their place would be reached through a
// symbolic link on disk; '\' in a stored path separates folders. An existing file of the
// same name is replaced.
class ArchiveReader {
public:
    ~ArchiveReader();

    // Opens the archive: ArchiveOk, or ArchiveOpenFailed when the file cannot be read,
    // ArchiveBadArchive when it is not a RAR archive, ArchiveNoMemory.
    int Open(const std::string& fileName);

    // Moves to the next entry: ArchiveOk, ArchiveEnd after the last one, ArchiveBadData
    // when the header data is broken.
    int ReadHeader();

    // The stored path of the entry ReadHeader moved to, with '/' separators.
    const std::string& EntryName() const { return entryName; }

    // Writes the current entry: ArchiveOk, or the code of what failed.
    int ExtractEntry();

    void Close();

private:
    struct archive* reader = nullptr;
    struct archive* writer = nullptr;
    struct archive_entry* entry = nullptr;
    std::string entryName;
};
