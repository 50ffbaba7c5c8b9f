#include "machine/memory/backup_ram.h"

namespace {

constexpr char kFormatText[] = "BackUpRam Format";
constexpr int kHeaderSize = 128;

// Writes a freshly formatted memory: 64 pairs of 0xFF and a character of the format text,
// then 0xFF, 0x00 pairs up to the full size.
bool CreateFormattedFile(const std::string& path, uint32_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool isWritten = true;
    for (uint32_t i = 0; i < size && isWritten; i += 2) {
        uint8_t pair[2] = {0xFF, 0x00};
        if (i < kHeaderSize) pair[1] = uint8_t(kFormatText[(i / 2) % 16]);
        isWritten = std::fwrite(pair, 1, 2, out) == 2;
    }
    return std::fclose(out) == 0 && isWritten;
}

}  // namespace

FileBackedRam::FileBackedRam(const std::string& path, uint32_t formattedSize) {
    if (path.empty()) return;
    file = std::fopen(path.c_str(), "r+b");
    if (file) return;
    if (CreateFormattedFile(path, formattedSize)) file = std::fopen(path.c_str(), "r+b");
}

FileBackedRam::~FileBackedRam() {
    if (file) std::fclose(file);
}

void FileBackedRam::Flush() {
    if (file && isDirty) std::fflush(file);
    isDirty = false;
}

uint32_t FileBackedRam::ReadAt(uint32_t offset, int size) {
    if (!file || std::fseek(file, long(offset), SEEK_SET) != 0) return 0;
    int count = size == 0 ? 1 : size == 1 ? 2 : size == 2 ? 4 : 0;
    // A byte beyond the end reads as -1 and the bytes are composed as signed values, so any
    // access that reaches past the end reads all ones in its upper bits.
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        int byte = std::fgetc(file);
        value = int32_t(uint32_t(value) << 8) | byte;
    }
    return uint32_t(value);
}

void FileBackedRam::WriteAt(uint32_t offset, uint32_t value, int size) {
    if (!file || std::fseek(file, long(offset), SEEK_SET) != 0) return;
    int count = size == 0 ? 1 : size == 1 ? 2 : size == 2 ? 4 : 0;
    for (int i = count - 1; i >= 0; --i) std::fputc(int((value >> (8 * i)) & 0xFF), file);
    if (count) isDirty = true;
}

BackupRam::BackupRam(const std::string& path) : FileBackedRam(path, kFileSize) {}

uint32_t BackupRam::Read(uint32_t offset, int size) { return ReadAt(offset & 0x7FFFF, size); }

void BackupRam::Write(uint32_t offset, uint32_t value, int size) {
    // Writing past the end of the file extends it, as the memory window is larger.
    WriteAt(offset & 0x7FFFF, value, size);
}

CartridgeRam::CartridgeRam(const std::string& path) : FileBackedRam(path, kFileSize) {}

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
