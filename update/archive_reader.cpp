#include "update/archive_reader.h"

#include "update/path_parts.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// The extraction flags: no entry may leave the current folder, neither by its own path nor
// through a symbolic link already on disk.
constexpr int kExtractFlags = ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                              ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

// Whether an entry may be written: a plain file or folder whose stored path stays below the
// current folder.
bool IsSafeEntry(struct archive_entry* entry, std::string_view path) {
    if (path.empty() || path.front() == '/' || HasParentPart(path)) return false;
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry)) return false;
    mode_t type = archive_entry_filetype(entry);
    return type == AE_IFREG || type == AE_IFDIR;
}

// The folders above the entry's file: its path's parts but the last.
uint32_t FolderDepth(std::string_view path) {
    uint32_t parts = 0;
    while (!path.empty()) {
        size_t end = path.find('/');
        if (end != 0) ++parts;
        path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    }
    return parts == 0 ? 0 : parts - 1;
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
    writer = archive_write_disk_new();
    if (!reader || !writer) {
        Close();
        return ArchiveNoMemory;
    }
    archive_read_support_format_rar(reader);
    archive_read_support_format_rar5(reader);
    archive_write_disk_set_options(writer, kExtractFlags);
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

int ArchiveReader::ExtractEntry() {
    if (!entry) return ArchiveUnknown;
    if (!IsSafeEntry(entry, entryName)) return ArchiveCreateFailed;
    // The limits hold before anything is written: the size an entry states is checked
    // against what is left, and its data is counted as it arrives.
    if (++entriesSeen > limits.entries || FolderDepth(entryName) > limits.depth) return ArchiveCreateFailed;
    const bool isFile = archive_entry_filetype(entry) == AE_IFREG;
    const bool isSizeStated = archive_entry_size_is_set(entry) != 0;
    const la_int64_t statedSize = archive_entry_size(entry);
    if (isFile && isSizeStated && (statedSize < 0 || uint64_t(statedSize) > limits.totalBytes - bytesWritten))
        return ArchiveCreateFailed;
    archive_entry_set_pathname(entry, entryName.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    // Without a stated size the writer never lengthens the file to the header's size, so
    // the file holds only the bytes that came.
    archive_entry_unset_size(entry);
    if (archive_write_header(writer, entry) != ARCHIVE_OK) return ArchiveCreateFailed;
    if (!isFile) return archive_write_finish_entry(writer) == ARCHIVE_OK ? ArchiveOk : ArchiveCloseFailed;

    const uint64_t before = bytesWritten;
    int result = WriteEntryData();
    if (result == ArchiveOk && isSizeStated && bytesWritten - before != uint64_t(statedSize)) result = ArchiveBadData;
    int finished = archive_write_finish_entry(writer);
    if (result == ArchiveOk && finished != ARCHIVE_OK) result = ArchiveCloseFailed;
    // A file that is not whole is no use to the loader: it goes again.
    if (result != ArchiveOk) ::unlink(entryName.c_str());
    return result;
}

// Copies the entry's data blocks into its file, counting them against the total limit.
int ArchiveReader::WriteEntryData() {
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
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return ArchiveWriteFailed;
    }
}

void ArchiveReader::Close() {
    if (reader) archive_read_free(reader);
    if (writer) archive_write_free(writer);
    reader = writer = nullptr;
    entry = nullptr;
    entryName.clear();
}
