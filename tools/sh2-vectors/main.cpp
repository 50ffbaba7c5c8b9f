// sh2-vectors [--engine interpreter|recompiler] [--verbose] FILE...
//
// Runs SH-2 single-instruction vector files on one engine and prints, per file,
// "NAME: N passed, N failed, N skipped", then the total. Registers that exist on the SH-2
// (SR through 0x3F3), PC and the fetches, reads and writes are compared; the known departures
// mask only the fields their rows name. The recompiler skips the tests it cannot serve from
// the test (code or loaded data in work RAM high, code in the on-chip space).
//   --engine   interpreter (the default) or recompiler
//   --verbose  each failure's number and the fields that differ, the skipped tests' reasons,
//              and how many tests a departure's row masked
// Exit status: 0 all passed, 1 a test failed, 2 a file is missing or malformed, or a bad option.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/sh2-vectors/departures.h"
#include "tools/sh2-vectors/vector_cpu.h"
#include "tools/sh2-vectors/vector_file.h"
#include "tools/vector_files.h"

namespace {

struct Counts {
    int passed = 0, failed = 0, skipped = 0;
    int masked = 0;  // tests in which a departure's row hid a difference
    std::map<std::string, int> skipReasons;
};

Counts RunFile(Sh2VectorCpu& cpu, const std::string& name, const Sh2VectorFile& file, bool verbose) {
    Counts counts;
    for (const Sh2VectorTest& test : file.tests) {
        const Sh2VectorCpu::Outcome outcome = cpu.Run(test);
        if (outcome.skipped) {
            ++counts.skipped;
            ++counts.skipReasons[outcome.skipped];
            continue;
        }
        const uint32_t masked = MaskedFields(name, test);
        counts.masked += (outcome.differing & masked) != 0;
        if ((outcome.differing & ~masked) == 0) {
            ++counts.passed;
            continue;
        }
        ++counts.failed;
        if (!verbose) continue;
        std::printf("  FAIL test %d: %s\n", test.index, DescribeFields(outcome.differing & ~masked).c_str());
        for (const std::string& detail : outcome.details) std::printf("       %s\n", detail.c_str());
    }
    return counts;
}

int Usage() {
    std::fputs("usage: sh2-vectors [--engine interpreter|recompiler] [--verbose] FILE...\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    Sh2Engine engine = Sh2Engine::Interpreter;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--engine") == 0) {
            if (++i == argc) return Usage();
            if (std::strcmp(argv[i], "interpreter") == 0) engine = Sh2Engine::Interpreter;
            else if (std::strcmp(argv[i], "recompiler") == 0) engine = Sh2Engine::Recompiler;
            else return Usage();
        } else if (std::strncmp(argv[i], "--", 2) == 0) {
            return Usage();
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) return Usage();

    Sh2VectorCpu cpu(engine);
    if (!cpu.Error().empty()) {
        std::fprintf(stderr, "sh2-vectors: %s\n", cpu.Error().c_str());
        return 2;
    }
    Counts total;
    for (const std::string& path : paths) {
        const Sh2VectorFile file = ReadSh2VectorFile(path);
        if (!file.error.empty()) {
            std::fprintf(stderr, "sh2-vectors: %s\n", file.error.c_str());
            return 2;
        }
        const std::string name = VectorFileName(path);
        const Counts counts = RunFile(cpu, name, file, verbose);
        std::printf("%s: %d passed, %d failed, %d skipped\n", name.c_str(), counts.passed, counts.failed,
                    counts.skipped);
        if (verbose) {
            for (const auto& [reason, count] : counts.skipReasons)
                std::printf("  %d skipped: %s\n", count, reason.c_str());
            if (counts.masked) std::printf("  %d tests with differences in masked fields\n", counts.masked);
        }
        total.passed += counts.passed;
        total.failed += counts.failed;
        total.skipped += counts.skipped;
    }
    std::printf("%d passed, %d failed, %d skipped\n", total.passed, total.failed, total.skipped);
    return total.failed ? 1 : 0;
}
