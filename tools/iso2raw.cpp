// iso2raw IN.iso OUT.bin
//
// Turns an ISO 9660 image of 2,048-byte sectors into a raw image of 2,352-byte Mode 1 sectors
// (sync, header with the sector's address from FAD 150, user data, EDC, ECC), the layout the
// emulator runs. A last sector the input does not fill is padded with zeros. The output
// takes its name only when it was written in full; a file of that name is replaced then,
// keeping its mode, and a link at the name is refused. SIGINT, SIGTERM and SIGHUP remove the
// unfinished output.
//
// Exit status: 0, or 2 for a bad command line, an input that is not a regular file or is
// empty, or a file that cannot be read or written.
#include "cd/raw_sector.h"
#include "platform/files.h"
#include "platform/run_files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "iso2raw: %s\n", message.c_str());
    return 2;
}

// Writes every sector, a batch of them at a time; the error text, empty on success.
std::string Convert(std::FILE* in, PendingFile& out) {
    constexpr size_t kBatchSectors = 64;
    std::vector<uint8_t> batch(kBatchSectors * raw_sector::kRawSize);
    uint8_t data[raw_sector::kUserDataSize];
    uint32_t lba = 0;
    std::string error;
    for (bool isAtEnd = false; !isAtEnd;) {
        size_t sectors = 0;
        while (sectors < kBatchSectors) {
            size_t count = std::fread(data, 1, sizeof data, in);
            if (count == 0) break;
            std::memset(data + count, 0, sizeof data - count);
            raw_sector::WriteMode1Sector(batch.data() + sectors++ * raw_sector::kRawSize, lba++, data);
            if (count < sizeof data) break;
        }
        isAtEnd = sectors < kBatchSectors;
        if (!out.Write(batch.data(), sectors * raw_sector::kRawSize, error)) return error;
    }
    if (std::ferror(in)) return "cannot read the input";
    if (lba == 0) return "the input is empty";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    RemoveTemporariesOnStopSignals();
    if (argc != 3) return Fail("usage: iso2raw IN.iso OUT.bin");
    // Only a regular file: a device would give bytes without end, a pipe would wait.
    std::string openError;
    File in(OpenRegularFileForReading(argv[1], openError));
    if (!in) return Fail(openError);
    // Writing the output over the input would destroy it before it is read.
    RunFiles files;
    files.Uses("the input", argv[1]);
    files.Writes("the output", argv[2]);
    if (const std::string problem = files.Problem(); !problem.empty()) return Fail(problem);
    // The image is made under another name and takes the output's name only when whole, so
    // a full disk or a kill leaves an image that was there before as it was.
    std::string error;
    std::unique_ptr<PendingFile> out = PendingFile::Begin(argv[2], PendingFile::kOrdinaryFile, error);
    if (!out) return Fail(error);
    error = Convert(in.get(), *out);
    if (error.empty() && out->Finish(true, error)) return 0;
    return Fail(error + " (" + argv[1] + ")");
}
