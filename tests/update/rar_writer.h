#pragma once

// Writes small RAR archives (the 1.5-4.x layout, entries stored without compression) for
// the updater's tests, since Debian has no program that makes RAR archives.

#include <cstdint>
#include <string>
#include <vector>

struct RarEntry {
    std::string name;          // as stored, with '/' or '\' separators
    std::string data;          // the file's bytes, or a symbolic link's target
    uint32_t mode = 0100644;   // Unix type and permission bits
    int64_t claimedSize = -1;  // the packed and unpacked sizes the header states, when not the data's
};

inline uint32_t Crc32(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

class RarWriter {
public:
    // The archive's bytes: the mark, the main header, one header and body per entry and the
    // end block. Every header carries the low half of the CRC-32 of its bytes after the CRC.
    static std::string Archive(const std::vector<RarEntry>& entries, bool isHeaderBroken = false) {
        std::string out = std::string("Rar!\x1a\x07\x00", 7);
        out += Block(0x73, 0x0000, std::string(6, '\0'));
        for (const RarEntry& entry : entries) {
            bool isFolder = (entry.mode & 0170000) == 0040000;
            const uint64_t size = entry.claimedSize >= 0 ? uint64_t(entry.claimedSize) : entry.data.size();
            const bool isLarge = size > 0xFFFFFFFFu;
            std::string fields;
            Put(fields, size & 0xFFFFFFFFu, 4);          // packed size
            Put(fields, size & 0xFFFFFFFFu, 4);          // unpacked size
            Put(fields, 3, 1);                           // made on Unix
            Put(fields, Crc32(entry.data), 4);
            Put(fields, (46u << 25) | (1u << 21) | (1u << 16), 4);  // 2026-01-01 00:00 as DOS time
            Put(fields, 20, 1);                          // version needed: 2.0
            Put(fields, 0x30, 1);                        // stored
            Put(fields, entry.name.size(), 2);
            Put(fields, entry.mode, 4);
            if (isLarge) {                               // the high halves of both sizes
                Put(fields, size >> 32, 4);
                Put(fields, size >> 32, 4);
            }
            fields += entry.name;
            std::string block = Block(0x74, 0x8000 | (isFolder ? 0x00E0 : 0) | (isLarge ? 0x0100 : 0), fields);
            if (isHeaderBroken) block[0] ^= 0x55;
            out += block + entry.data;
        }
        out += Block(0x7B, 0x4000, {});
        return out;
    }

private:
    static void Put(std::string& out, uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
    }

    static std::string Block(int type, int flags, const std::string& fields) {
        std::string body;
        Put(body, type, 1);
        Put(body, flags, 2);
        Put(body, 7 + fields.size(), 2);
        body += fields;
        std::string block;
        Put(block, Crc32(body) & 0xFFFF, 2);
        return block + body;
    }
};
