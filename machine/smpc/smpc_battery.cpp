#include "machine/smpc/smpc.h"

#include "platform/files.h"

#include <cstdio>
#include <filesystem>
#include <vector>

// SMEM.BIN: the four battery-backed bytes, read when the SMPC is built and again by the first
// status result after a SETSMEM, rewritten by SETSMEM. A missing file is created with the
// defaults; a byte past the end of a shorter file reads as 0xFF. A file that exists but cannot
// be read (a folder of that name, a write-only file or a link to nothing among them) is left
// untouched, as its bytes may be a user's settings, and reported on stderr; SETSMEM then
// writes nothing until a later read of the file succeeds. Every write goes through a
// temporary file and a rename, so a kill or a full disk never leaves the file cut short.
// When the file cannot be read at all, the bytes keep their last values (the defaults at
// first); when it cannot be written, a save changes nothing in it and is reported.
// A save writes the four bytes whole over a file of four bytes or fewer: a shorter one holds
// no more than a part of the battery memory (left by a write cut short), whose missing bytes
// read 0xFF, and the save makes it whole. A longer file is no battery memory this program
// wrote (every write makes four bytes), so it is never cut: it is left as it is and the save
// is reported. Through a link the same holds for the file it names.
// SETSMEM only notes the bytes: the file is written once per frame with the last bytes noted
// (and at exit, and before the file is read back), as the backup RAM is, so a program that
// repeats the command in a loop costs one file write a frame rather than one per command.

namespace {

// Says message on stderr unless it was the last one said since a save last succeeded: a
// program may repeat SETSMEM, and the status result that reads the file, every frame.
void Report(const std::string& message, std::string& lastSaid) {
    if (message == lastSaid) return;
    lastSaid = message;
    std::fprintf(stderr, "vestrel: %s\n", message.c_str());
}

// Why a save must not replace the file at path, or empty when it may.
std::string SaveRefusal(const std::string& path) {
    if (KindOfFile(path) != FileKind::Regular) return {};
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size <= sizeof Smpc::kDefaultBatteryBytes) return {};
    std::string named = path;
    if (std::filesystem::is_symlink(path, error)) {
        const std::filesystem::path real = std::filesystem::canonical(path, error);
        if (!error) named += ", a link to " + real.string() + ",";
    }
    return named + " holds " + std::to_string(size) +
           " bytes, more than the 4 of the battery memory; it is left as it is and the battery memory is not saved";
}

}  // namespace

void Smpc::LoadBatteryMemory() {
    batteryReloadPending = false;
    FlushBatteryMemory();
    std::string error;
    if (ExamineFile(batteryFilePath).use == FileUse::Missing &&
        !WriteFileReplacing(batteryFilePath, kDefaultBatteryBytes, sizeof kDefaultBatteryBytes, error)) {
        batteryFileError = error;
        Report(error, batteryFileSaid);
        return;
    }
    std::vector<uint8_t> bytes;
    if (!ReadFileStart(batteryFilePath, sizeof batteryBytes, bytes, error)) {
        isBatteryFileKept = ExamineFile(batteryFilePath).use != FileUse::Missing;
        batteryFileError = error + "; it is left as it is";
        Report(batteryFileError, batteryFileSaid);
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
    std::string error = SaveRefusal(batteryFilePath);
    if (error.empty() && WriteFileReplacing(batteryFilePath, unsavedBatteryBytes, sizeof unsavedBatteryBytes, error)) {
        batteryFileSaid.clear();  // a later failure is news again
        return;
    }
    batteryFileError = error;
    Report(error, batteryFileSaid);
}
