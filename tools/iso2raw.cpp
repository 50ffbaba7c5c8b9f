// iso2raw IN.iso OUT.bin
//
// Turns an ISO 9660 image of 2,048-byte sectors into a raw image of 2,352-byte Mode 1 sectors
// (sync, header with the sector's address from FAD 150, user data, EDC, ECC), the layout the
// emulator runs. A last sector the input does not fill is padded with zeros. The output
// exists only when it was written in full.
//
// Exit status: 0, or 2 for a bad command line, an input that is not a regular file or is
// empty, or a file that cannot be read or written.
#include "cd/raw_sector.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int Fail(const std::string& message) {
    std::fprintf(stderr, "iso2raw: %s\n", message.c_str());
    return 2;
}

// Writes every sector; the error text, empty on success.
std::string Convert(std::FILE* in, std::FILE* out) {
    uint8_t data[raw_sector::kUserDataSize];
    uint8_t sector[raw_sector::kRawSize];
    uint32_t lba = 0;
    for (;;) {
        size_t count = std::fread(data, 1, sizeof data, in);
        if (count == 0) break;
        std::memset(data + count, 0, sizeof data - count);
        raw_sector::WriteMode1Sector(sector, lba++, data);
        if (std::fwrite(sector, 1, sizeof sector, out) != sizeof sector) return "cannot write the output";
        if (count < sizeof data) break;
    }
    if (std::ferror(in)) return "cannot read the input";
    if (lba == 0) return "the input is empty";
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: iso2raw IN.iso OUT.bin");
    // Only a regular file: a device would give bytes without end, a pipe would wait.
    std::string openError;
    File in(OpenRegularFileForReading(argv[1], openError));
    if (!in) return Fail(openError);
    // Writing the output over the input would destroy it before it is read.
    if (IsSameFile(argv[1], argv[2])) return Fail("the output would replace the input");
    File out(std::fopen(argv[2], "wb"));
    if (!out) return Fail(std::string("cannot create ") + argv[2]);
    std::string error = Convert(in.get(), out.get());
    if (std::fclose(out.release()) != 0 && error.empty()) error = "cannot write the output";
    if (error.empty()) return 0;
    std::remove(argv[2]);
    return Fail(error + " (" + argv[1] + ")");
}
