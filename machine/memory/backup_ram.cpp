#include "machine/memory/backup_ram.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr char kFormatText[] = "BackUpRam Format";
constexpr int kHeaderSize = 128;
constexpr uint32_t kBackupRamWindow = 0x80000;

// A freshly formatted memory: 64 pairs of 0xFF and a character of the format text, then
// 0xFF, 0x00 pairs up to the full size.
std::vector<uint8_t> FormattedContents(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        bytes[i] = 0xFF;
        bytes[i + 1] = i < kHeaderSize ? uint8_t(kFormatText[(i / 2) % 16]) : 0x00;
    }
    return bytes;
}

int ByteCount(int size) { return size == 0 ? 1 : size == 1 ? 2 : size == 2 ? 4 : 0; }

}  // namespace

FileBackedRam::FileBackedRam(const std::string& path, uint32_t formattedSize, uint32_t windowSize)
    : image(windowSize) {
    if (!path.empty()) Open(path, formattedSize);
}

void FileBackedRam::Open(const std::string& path, uint32_t formattedSize) {
    bool isMissing = false;
    std::string reason;
    file = UpdatableFile::Open(path, isMissing, reason);
    if (!file && isMissing) {
        const std::vector<uint8_t> formatted = FormattedContents(formattedSize);
        if (!WriteFileReplacing(path, formatted.data(), formatted.size(), reason)) {
            Report(reason + "; the backup memory runs without a file");
            return;
        }
        file = UpdatableFile::Open(path, isMissing, reason);
    }
    if (!file) {
        Report(reason + "; it is left as it is and the backup memory runs without it");
        return;
    }
    std::vector<uint8_t> bytes;
    if (!file->ReadStart(image.size(), bytes, reason)) {
        file.reset();
        Report(reason + "; it is left as it is and the backup memory runs without it");
        return;
    }
    // Past the file's end the memory reads 0xFF: the image holds that, so bytes a write past
    // the end takes into the file (below) keep what they read.
    std::fill(std::copy(bytes.begin(), bytes.end(), image.begin()), image.end(), 0xFF);
    length = std::max<uint64_t>(file->Size(), bytes.size());
}

FileBackedRam::~FileBackedRam() { Flush(); }

void FileBackedRam::Report(const std::string& message) {
    error = message;
    std::fprintf(stderr, "vestrel: %s\n", message.c_str());
}

void FileBackedRam::Flush() {
    if (!file || dirtyStart >= dirtyEnd) return;
    std::string reason;
    if (!file->WriteAt(dirtyStart, image.data() + dirtyStart, dirtyEnd - dirtyStart, reason)) {
        if (!isFlushFailureReported) Report(reason + "; the save is kept in memory and tried again");
        isFlushFailureReported = true;
        return;
    }
    dirtyStart = dirtyEnd = 0;
    if (isFlushFailureReported) error.clear();
    isFlushFailureReported = false;
}

uint32_t FileBackedRam::ReadAt(uint32_t offset, int size) const {
    if (!file) return 0;
    // A byte beyond the end of the file reads as -1 and the bytes are composed as signed
    // values, so any access that reaches past the end reads all ones in its upper bits.
    int32_t value = 0;
    for (int i = 0; i < ByteCount(size); ++i) {
        const uint64_t at = uint64_t(offset) + uint64_t(i);
        const int byte = at < length && at < image.size() ? image[at] : -1;
        value = int32_t(uint32_t(value) << 8) | byte;
    }
    return uint32_t(value);
}

void FileBackedRam::WriteAt(uint32_t offset, uint32_t value, int size) {
    const int count = ByteCount(size);
    if (!file || count == 0) return;
    const uint32_t end = std::min<uint32_t>(offset + uint32_t(count), uint32_t(image.size()));
    if (offset >= end) return;
    for (uint32_t at = offset; at < end; ++at)
        image[at] = uint8_t(value >> (8 * (count - 1 - int(at - offset))));
    // Writing past the end of the file extends it. The bytes between the old end and the
    // write are written too, as the 0xFF they read, so the next start reads them as this run
    // did (a gap left to the file would read 0).
    uint32_t start = offset;
    if (end > length) {
        start = std::min<uint32_t>(offset, uint32_t(length));
        length = end;
    }
    if (dirtyStart >= dirtyEnd) dirtyStart = start, dirtyEnd = end;
    else dirtyStart = std::min(dirtyStart, start), dirtyEnd = std::max(dirtyEnd, end);
}

BackupRam::BackupRam(const std::string& path) : FileBackedRam(path, kFileSize, kBackupRamWindow) {}

uint32_t BackupRam::Read(uint32_t offset, int size) { return ReadAt(offset & 0x7FFFF, size); }

void BackupRam::Write(uint32_t offset, uint32_t value, int size) { WriteAt(offset & 0x7FFFF, value, size); }

CartridgeRam::CartridgeRam(const std::string& path) : FileBackedRam(path, kFileSize, kFileSize) {}

uint32_t CartridgeRam::Read(uint32_t address, int size) {
    if ((address & 0x0FFFFFFF) == 0x04FFFFFF) return kCartridgeId;
    uint32_t offset = address & 0xFFFFFF;
    if (offset >= kFileSize) return 0;
    return ReadAt(offset, size);
}

void CartridgeRam::Write(uint32_t offset, uint32_t value, int size) {
    offset &= 0xFFFFFF;
    if (offset >= kFileSize) return;
    WriteAt(offset, value, size);
}
