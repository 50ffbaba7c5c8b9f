#pragma once

#include <cstdint>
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

// What one archive may unpack, so that a small archive cannot fill the disk or the folder:
// the bytes of all its files together, its entries, and the folders above an entry's file.
struct UnpackLimits {
    uint64_t totalBytes = uint64_t{256} << 20;
    uint32_t entries = 10000;
    uint32_t depth = 16;
};

// Reads a RAR archive entry by entry and writes each entry into the current folder under
// the path stored for it. Entries are refused (ArchiveCreateFailed) when their path is
// absolute or has a ".." part, when they are anything but a regular file or a folder
// (symbolic and hard links, devices, pipes), or when their place would be reached through a
// symbolic link on disk; '\' in a stored path separates folders. An existing file of the
// same name is replaced. An entry past the limits is refused (ArchiveCreateFailed) before
// anything of it is written; an entry whose data does not come to the size its header
// states, or that the archive library finds broken (a CRC that does not match), is removed
// again and reported as ArchiveBadData.
class ArchiveReader {
public:
    explicit ArchiveReader(const UnpackLimits& limits = {}) : limits(limits) {}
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
    int WriteEntryData();

    UnpackLimits limits;
    uint32_t entriesSeen = 0;
    uint64_t bytesWritten = 0;
    struct archive* reader = nullptr;
    struct archive* writer = nullptr;
    struct archive_entry* entry = nullptr;
    std::string entryName;
};
