#include "machine/smpc/smpc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// SMEM.BIN: the four battery-backed bytes, read when the SMPC is built and again by the first
// status result after a SETSMEM, rewritten by SETSMEM. A missing file is created with the
// defaults; a byte past the end of a shorter file reads as 0xFF and the file is left as it is.
// A file that exists but cannot be read is left untouched (its bytes may be a user's settings)
// and reported on stderr. When the file cannot be opened at all, the bytes keep their last
// values (the defaults at first) and a save does nothing.

namespace {

bool CreateDefaultFile(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool isWritten = std::fwrite(Smpc::kDefaultBatteryBytes, 1, 4, out) == 4;
    return std::fclose(out) == 0 && isWritten;
}

}  // namespace

void Smpc::LoadBatteryMemory() {
    FILE* in = std::fopen(batteryFilePath.c_str(), "rb");
    if (!in && errno != ENOENT) {
        batteryFileError = batteryFilePath + " cannot be read (" + std::strerror(errno) +
                           "); it is left as it is";
        std::fprintf(stderr, "vestrel: %s\n", batteryFileError.c_str());
    } else if (!in && CreateDefaultFile(batteryFilePath)) {
        in = std::fopen(batteryFilePath.c_str(), "rb");
    }
    if (in) {
        for (uint8_t& byte : batteryBytes) {
            const int value = std::fgetc(in);
            byte = value == EOF ? 0xFF : uint8_t(value);
        }
        std::fclose(in);
    }
    batteryReloadPending = false;
}

void Smpc::SaveBatteryMemory() {
    FILE* out = std::fopen(batteryFilePath.c_str(), "wb");
    if (!out) out = std::fopen(batteryFilePath.c_str(), "wb");  // one retry
    if (out) {
        const uint8_t bytes[4] = {registers[Ireg(0)], registers[Ireg(1)], registers[Ireg(2)],
                                  registers[Ireg(3)]};
        std::fwrite(bytes, 1, 4, out);
        std::fclose(out);
    }
    registers[kOreg31] = 0x17;
    batteryReloadPending = true;
}
