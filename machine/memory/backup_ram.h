#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A battery-backed memory kept in a file and never in host memory: every bus access is a file
// access at once, so saved games live in the file. A missing file is created with the
// formatted contents the console's software expects; an existing file of any length is used
// as it is. Without a file, reads give 0 and writes do nothing.
class FileBackedRam {
public:
    FileBackedRam(const std::string& path, uint32_t formattedSize);
    virtual ~FileBackedRam();

    FileBackedRam(const FileBackedRam&) = delete;
    FileBackedRam& operator=(const FileBackedRam&) = delete;

    bool HasFile() const { return file != nullptr; }

    // Pushes buffered writes to the file, so a crash loses no save. Called once per frame
    // and at exit; does nothing when nothing was written since the last flush.
    void Flush();

protected:
    uint32_t ReadAt(uint32_t offset, int size);
    void WriteAt(uint32_t offset, uint32_t value, int size);

private:
    FILE* file = nullptr;
    bool isDirty = false;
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
