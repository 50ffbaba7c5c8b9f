#include "machine/program_file.h"

#include "bus/region_kind.h"
#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// Work RAM low and high are 1 MiB each, at 1 MiB boundaries.
constexpr uint32_t kWorkRamSize = 0x100000;

const char* WorkRamName(uint32_t address) {
    switch (RegionKindOfPage(address & ~0xFFFFu)) {
    case RegionKind::WorkRamLow: return "work RAM low";
    case RegionKind::WorkRamHigh: return "work RAM high";
    default: return nullptr;
    }
}

// The bytes from address to the end of its work RAM; 0 outside work RAM.
uint32_t RoomFrom(uint32_t address) {
    return WorkRamName(address) ? kWorkRamSize - (address & (kWorkRamSize - 1)) : 0;
}

}  // namespace

std::string ProgramFitProblem(uint32_t address, uint64_t size, const std::string& path) {
    char text[256];
    const char* memory = WorkRamName(address);
    if (size == 0) {
        std::snprintf(text, sizeof text, " is empty (0 bytes)");
    } else if (!memory) {
        std::snprintf(text, sizeof text,
                      " (%llu bytes) would start at 0x%08X, outside work RAM low (0x00200000-0x002FFFFF) "
                      "and high (0x06000000-0x060FFFFF)",
                      static_cast<unsigned long long>(size), address);
    } else if (size > RoomFrom(address)) {
        std::snprintf(text, sizeof text,
                      " holds %llu bytes, but %s holds only %u bytes from 0x%08X to its end at 0x%08X",
                      static_cast<unsigned long long>(size), memory, RoomFrom(address), address,
                      address | (kWorkRamSize - 1));
    } else {
        return {};
    }
    return path + text;
}

bool ReadProgramFile(uint32_t address, const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    File file(OpenRegularFileForReading(path, error));
    if (!file) return false;
    struct stat info;
    if (::fstat(::fileno(file.get()), &info) != 0 || info.st_size < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    error = ProgramFitProblem(address, uint64_t(info.st_size), path);
    if (info.st_size > 0 && !error.empty()) return false;
    // Read up to one byte past the room, so that a file that grew since its length was taken
    // is told; an empty one may have grown as well.
    const uint32_t room = RoomFrom(address);
    bytes.resize(size_t(room) + 1);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), file.get());
    if (std::ferror(file.get())) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        bytes.clear();
        return false;
    }
    bytes.resize(got);
    error = got > room ? path + " grew past the " + std::to_string(room) + " bytes that fit while it was read"
                       : ProgramFitProblem(address, got, path);
    if (!error.empty()) bytes.clear();
    return error.empty();
}
