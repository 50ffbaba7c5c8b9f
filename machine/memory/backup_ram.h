#pragma once

#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A battery-backed memory kept in a file, so saved games live in the file. The file is read
// into a memory image when the device is built; bus accesses use the image, and the bytes
// written since the last flush go to the file in place once per frame and at exit. A missing
// file is created with the formatted contents the console's software expects (written whole
// beside it and renamed into place, so a failed creation leaves no file and the next start
// tries again); an existing file of any length is used as it is and never re-initialised.
// Past the file's end a byte reads 0xFF; a write there extends the file, and the bytes
// between its old end and the write are written as the 0xFF they read.
// A file that exists but cannot be read and written (a folder of that name, a write-only or
// read-only file) is left alone and reported on stderr. Without a file, reads give 0 and
// writes do nothing.
class FileBackedRam {
public:
    // windowSize: the bytes the bus can reach; formattedSize: the length of a fresh file.
    FileBackedRam(const std::string& path, uint32_t formattedSize, uint32_t windowSize);
    virtual ~FileBackedRam();

    FileBackedRam(const FileBackedRam&) = delete;
    FileBackedRam& operator=(const FileBackedRam&) = delete;

    bool HasFile() const { return file != nullptr; }
    // Why the file is not in use, or why the last flush failed; empty when all went well.
    const std::string& Error() const { return error; }

    // Writes the bytes changed since the last flush to the file, so a crash loses no save.
    // Called once per frame and at exit; does nothing when nothing was written. A failed
    // write is reported once and tried again at the next flush.
    void Flush();

protected:
    uint32_t ReadAt(uint32_t offset, int size) const;
    void WriteAt(uint32_t offset, uint32_t value, int size);

private:
    void Open(const std::string& path, uint32_t formattedSize);
    void Report(const std::string& message);

    std::unique_ptr<UpdatableFile> file;
    std::vector<uint8_t> image;  // the window's bytes; those past `length` are not in the file and hold 0xFF
    uint64_t length = 0;         // the file's length, grown by writes past its end
    uint32_t dirtyStart = 0, dirtyEnd = 0;  // the bytes written since the last flush
    bool isFlushFailureReported = false;
    std::string error;
};

// The internal backup RAM, BKRAM1.BIN (65,536 bytes when created), at 0x00180000-0x001FFFFF.
class BackupRam : public FileBackedRam {
public:
    static constexpr uint32_t kFileSize = 0x10000;
    explicit BackupRam(const std::string& path);

    // The bus entry points, by offset in the window.
    uint32_t Read(uint32_t offset, int size);
    void Write(uint32_t offset, uint32_t value, int size);
};

// The backup-RAM cartridge, BKRAM2.BIN (1,048,576 bytes when created), in the A-bus CS1 area.
class CartridgeRam : public FileBackedRam {
public:
    static constexpr uint32_t kFileSize = 0x100000;
    static constexpr uint32_t kCartridgeId = 0x21;
    explicit CartridgeRam(const std::string& path);

    // The bus entry points, by address in the A-bus CS1 area (mirrors included); the
    // cartridge's id byte is at 0x04FFFFFF.
    uint32_t Read(uint32_t address, int size);
    void Write(uint32_t offset, uint32_t value, int size);
};
