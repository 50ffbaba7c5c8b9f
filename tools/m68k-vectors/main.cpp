// m68k-vectors [--verbose] [--direct] [--landed] FILE...
//
// Runs single-instruction vector files through the 68000 core and prints, per file,
// "NAME: N passed, N failed, N skipped", then the total. Address-error tests are skipped (the
// core has no address errors); the known departures mask only the fields their rows name.
//   --verbose  each failure's name and the fields that differ, and how many tests a
//              departure's row masked
//   --direct   data through direct regions instead of handler regions
//   --landed   only the files all of whose instructions have handlers (the others are
//              listed as not landed)
// Exit status: 0 all passed, 1 a test failed, 2 a file is missing or malformed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "m68k/opcode_table.h"
#include "tools/m68k-vectors/deviations.h"
#include "tools/m68k-vectors/vector_file.h"
#include "tools/m68k-vectors/vector_machine.h"
#include "tools/vector_files.h"

namespace {

struct Counts {
    int passed = 0, failed = 0, skipped = 0;
    int masked = 0;  // tests in which a departure's row hid a difference
};

bool HasLanded(const VectorFile& file) {
    for (const VectorTest& test : file.tests)
        if (!test.hasAddressError && !M68kCore::IsBuilt(test.Opcode()))
            return false;
    return true;
}

Counts RunFile(VectorMachine& machine, const std::string& name, const VectorFile& file, bool verbose) {
    Counts counts;
    for (const VectorTest& test : file.tests) {
        if (test.hasAddressError) {
            ++counts.skipped;
            continue;
        }
        VectorMachine::Outcome outcome = machine.Run(test);
        uint32_t masked = MaskedFields(name, test);
        counts.masked += (outcome.differing & masked) != 0;
        if ((outcome.differing & ~masked) == 0) {
            ++counts.passed;
            continue;
        }
        ++counts.failed;
        if (verbose) {
            std::printf("  FAIL %s: %s\n", test.name.c_str(), DescribeFields(outcome.differing & ~masked).c_str());
            for (const std::string& detail : outcome.details)
                std::printf("       %s\n", detail.c_str());
        }
    }
    return counts;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false, direct = false, landedOnly = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else if (std::strcmp(argv[i], "--direct") == 0)
            direct = true;
        else if (std::strcmp(argv[i], "--landed") == 0)
            landedOnly = true;
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty()) {
        std::fprintf(stderr, "usage: m68k-vectors [--verbose] [--direct] [--landed] FILE...\n");
        return 2;
    }

    VectorMachine machine(direct);
    Counts total;
    for (const std::string& path : paths) {
        VectorFile file = ReadVectorFile(path);
        if (!file.error.empty()) {
            std::fprintf(stderr, "m68k-vectors: %s\n", file.error.c_str());
            return 2;
        }
        std::string name = VectorFileName(path);
        if (landedOnly && !HasLanded(file)) {
            std::printf("%s: not landed\n", name.c_str());
            continue;
        }
        Counts counts = RunFile(machine, name, file, verbose);
        std::printf("%s: %d passed, %d failed, %d skipped\n", name.c_str(), counts.passed, counts.failed, counts.skipped);
        if (verbose && counts.masked)
            std::printf("  %d tests with differences in masked fields\n", counts.masked);
        total.passed += counts.passed;
        total.failed += counts.failed;
        total.skipped += counts.skipped;
    }
    std::printf("%d passed, %d failed, %d skipped\n", total.passed, total.failed, total.skipped);
    return total.failed ? 1 : 0;
}
