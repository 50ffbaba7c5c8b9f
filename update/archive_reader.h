#pragma once

#include "update/staged_tree.h"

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
// the bytes of all its files together, its entries, the files and folders it makes (the
// folders its paths imply counted too, each once), and the folders above an entry's file.
struct UnpackLimits {
    uint64_t totalBytes = uint64_t{256} << 20;
    uint32_t entries = 10000;  // both the entries read and the files and folders made
    uint32_t depth = 16;
};

// Reads a RAR archive entry by entry and writes each entry into a staging tree under the
// path stored for it; the tree is moved into place once the whole archive is written.
// Entries are refused (ArchiveCreateFailed) when their path is absolute or has a ".." part,
// when they are anything but a regular file or a folder (symbolic and hard links, devices,
// pipes), or when they are past the limits, before anything of them is written; '\' in a
// stored path separates folders. An entry whose data does not come to the size its header
// states, or that the archive library finds broken, is reported as ArchiveBadData. The
// library checks no CRC of an entry stored without compression: such an entry with other
// bytes than its header's CRC is taken as it is.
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

    // Writes the current entry into the tree: ArchiveOk, or the code of what failed.
    int ExtractEntry(StagedTree& tree);

    void Close();

private:
    [[nodiscard]] int WriteEntryData(int fd);

    UnpackLimits limits;
    uint32_t entriesSeen = 0;
    uint64_t bytesWritten = 0;
    struct archive* reader = nullptr;
    struct archive_entry* entry = nullptr;
    std::string entryName;
};
