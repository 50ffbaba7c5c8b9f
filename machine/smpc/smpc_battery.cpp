#include "machine/smpc/smpc.h"

#include "platform/files.h"

#include <cstdio>
#include <vector>

// SMEM.BIN: the four battery-backed bytes, read when the SMPC is built and again by the first
// status result after a SETSMEM, rewritten by SETSMEM. A missing file is created with the
// defaults; a byte past the end of a shorter file reads as 0xFF and the file is left as it is.
// A file that exists but cannot be read (a folder of that name, a write-only file or a link to
// nothing among them) is left untouched, as its bytes may be a user's settings, and reported
// on stderr; SETSMEM then writes nothing until a later read of the file succeeds. Every write goes through a
// temporary file and a rename, so a kill or a full disk never leaves the file cut short.
// When the file cannot be read at all, the bytes keep their last values (the defaults at
// first); when it cannot be written, a save changes nothing in it and is reported.
// SETSMEM only notes the bytes: the file is written once per frame with the last bytes noted
// (and at exit, and before the file is read back), as the backup RAM is, so a program that
// repeats the command in a loop costs one file write a frame rather than one per command.

namespace {

void Report(const std::string& message) { std::fprintf(stderr, "vestrel: %s\n", message.c_str()); }

}  // namespace

void Smpc::LoadBatteryMemory() {
    batteryReloadPending = false;
    FlushBatteryMemory();
    std::string error;
    if (KindOfFile(batteryFilePath) == FileKind::Missing &&
        !WriteFileReplacing(batteryFilePath, kDefaultBatteryBytes, sizeof kDefaultBatteryBytes, error)) {
        batteryFileError = error;
        Report(error);
        return;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileStart(batteryFilePath, sizeof batteryBytes, bytes, error)) {
        isBatteryFileKept = KindOfFile(batteryFilePath) != FileKind::Missing;
        batteryFileError = error + "; it is left as it is";
        Report(batteryFileError);
        return;
    }
    isBatteryFileKept = false;
    batteryFileError.clear();
    for (size_t i = 0; i < sizeof batteryBytes; ++i) batteryBytes[i] = i < bytes.size() ? bytes[i] : 0xFF;
}

void Smpc::SaveBatteryMemory() {
    for (int n = 0; n < 4; ++n) unsavedBatteryBytes[n] = registers[Ireg(n)];
    isBatterySaveWaiting = true;
    registers[kOreg31] = 0x17;
    batteryReloadPending = true;
}

void Smpc::FlushBatteryMemory() {
    if (!isBatterySaveWaiting) return;
    isBatterySaveWaiting = false;
    if (isBatteryFileKept) return;
    std::string error;
    if (!WriteFileReplacing(batteryFilePath, unsavedBatteryBytes, sizeof unsavedBatteryBytes, error)) {
        batteryFileError = error;
        Report(error);
    }
}
