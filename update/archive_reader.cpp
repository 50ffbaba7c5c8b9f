#include "update/archive_reader.h"

#include "update/path_parts.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// Whether an entry may be written: a plain file or folder whose stored path stays below the
// folder it is unpacked into.
bool IsSafeEntry(struct archive_entry* entry, std::string_view path) {
    if (path.empty() || path.front() == '/' || HasParentPart(path)) return false;
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return false;
    mode_t type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR;
}

// The stored path with its empty and "." parts left out: "a//./b/" is "a/b".
std::string CleanPath(std::string_view path) {
    std::string clean;
    while (!path.empty()) {
        size_t end = path.find('/');
        std::string_view part = path.substr(0, end);
        if (!part.empty() && part != ".") {
            if (!clean.empty()) clean += '/';
            clean += part;
        }
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    }
    return clean;
}

// The folders above the entry's file: its path's parts but the last.
uint32_t FolderDepth(std::string_view path) {
    uint32_t folders = 0;
    for (char c : path) folders += c == '/';
    return folders;
}

}  // namespace

ArchiveReader::~ArchiveReader() { Close(); }

int ArchiveReader::Open(const std::string& fileName) {
    Close();
    entriesSeen = 0;
    bytesWritten = 0;
    int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOMEM ? ArchiveNoMemory : ArchiveOpenFailed;
    ::close(fd);

    reader = archive_read_new();
    if (!reader) return ArchiveNoMemory;
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    if (archive_read_open_filename(reader, fileName.c_str(), 1 << 16) != ARCHIVE_OK) {
        int result = archive_errno(reader) == ENOMEM ? ArchiveNoMemory : ArchiveBadArchive;
        Close();
        return result;
    }
    return ArchiveOk;
}

int ArchiveReader::ReadHeader() {
    entry = nullptr;
    entryName.clear();
    if (!reader) return ArchiveBadData;
    int status = archive_read_next_header(reader, &entry);
    if (status == ARCHIVE_EOF) return ArchiveEnd;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        entry = nullptr;
        return ArchiveBadData;
    }
    const char* name = archive_entry_pathname(entry);
    entryName = name ? name : "";
    for (char& c : entryName)
        if (c == '\\') c = '/';
    return ArchiveOk;
}

int ArchiveReader::ExtractEntry(StagedTree& tree) {
    if (!entry) return ArchiveUnknown;
    if (!IsSafeEntry(entry, entryName)) return ArchiveCreateFailed;
    const std::string path = CleanPath(entryName);
    const bool isFile = archive_entry_filetype(entry) == AE_IFREG;
    // The limits hold before anything is written: the files and folders the entry makes and
    // the size it states are checked against what is left, and its data is counted as it
    // arrives.
    const int newItems = path.empty() ? -1 : tree.NewItems(path, !isFile);
    if (newItems < 0 || ++entriesSeen > limits.entries || tree.ItemCount() + uint32_t(newItems) > limits.entries ||
        FolderDepth(path) > limits.depth)
        return ArchiveCreateFailed;
    const bool isSizeStated = archive_entry_size_is_set(entry) != 0;
    const la_int64_t statedSize = archive_entry_size(entry);
    if (isFile && isSizeStated && (statedSize < 0 || uint64_t(statedSize) > limits.totalBytes - bytesWritten))
        return ArchiveCreateFailed;
    const mode_t mode = archive_entry_perm(entry) & 0777;
    if (!isFile) return tree.AddFolder(path, mode, entryName) ? ArchiveOk : ArchiveCreateFailed;

    int fd = tree.CreateFile(path, mode, entryName);
    if (fd < 0) return ArchiveCreateFailed;
    const uint64_t before = bytesWritten;
    int result = WriteEntryData(fd);
    if (!tree.CloseFile(fd, path) && result == ArchiveOk) result = ArchiveCloseFailed;
    if (result == ArchiveOk && isSizeStated && bytesWritten - before != uint64_t(statedSize)) result = ArchiveBadData;
    return result;
}

// Copies the entry's data blocks into its file, counting them against the total limit.
int ArchiveReader::WriteEntryData(int fd) {
    const void* block;
    size_t size;
    la_int64_t offset;
    uint64_t end = 0;
    for (;;) {
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return ArchiveOk;
        if (status != ARCHIVE_OK) return ArchiveBadData;
        // The file reaches as far as the furthest block; a gap between blocks counts too.
        if (offset < 0) return ArchiveBadData;
        const uint64_t blockEnd = uint64_t(offset) + size;
        if (blockEnd > end) {
            if (blockEnd - end > limits.totalBytes - bytesWritten) return ArchiveCreateFailed;
            bytesWritten += blockEnd - end;
            end = blockEnd;
        }
        const char* bytes = static_cast<const char*>(block);
        for (size_t done = 0; done < size;) {
            ssize_t wrote = ::pwrite(fd, bytes + done, size - done, off_t(uint64_t(offset) + done));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return ArchiveWriteFailed;
            done += size_t(wrote);
        }
    }
}

void ArchiveReader::Close() {
    if (reader) archive_read_free(reader);
    reader = nullptr;
    entry = nullptr;
    entryName.clear();
}
