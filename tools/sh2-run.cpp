// sh2-run [--bios FILE] [--cycles N] [--engine interpreter|recompiler]: loads a boot image of
// at most 512 KB as the BIOS, resets the master SH-2 from its vectors, runs it until at least
// N instructions have executed and prints its registers on one line. The recompiler runs whole
// blocks, so it may run a few instructions past N. Exit status 2 for a bad command line or a
// boot image that is missing or too large, 1 when the recompiler's block cache cannot be set up.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bus/system_bus.h"
#include "platform/files.h"
#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/register_line.h"
#include "sh2/sh2_processor.h"
#include "tools/headless/command_line.h"

namespace {

constexpr const char* kUsage =
    "usage: sh2-run [--bios FILE] [--cycles N] [--engine interpreter|recompiler]\n";
constexpr uint64_t kDefaultCycles = 1000000;

struct Options {
    std::string biosPath = "BIOS.BIN";
    uint64_t cycles = kDefaultCycles;
    std::string engine = "interpreter";
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (option == "--bios") {
            options.biosPath = value;
        } else if (option == "--cycles") {
            if (!ParseNumber(value, 10, UINT64_MAX, options.cycles)) return false;
        } else if (option == "--engine") {
            options.engine = value;
            if (options.engine != "interpreter" && options.engine != "recompiler") return false;
        } else {
            return false;
        }
    }
    return true;
}

// Runs recompiled blocks until at least `cycles` instructions have run, then prints the
// registers; false when the block cache cannot be set up.
bool RunRecompiler(Sh2Processor& master, uint64_t cycles) {
    std::string error;
    Sh2Recompiler recompiler;
    recompiler.Attach(master);
    if (!recompiler.Reset(&error)) {
        std::fprintf(stderr, "sh2-run: %s\n", error.c_str());
        return false;
    }
    Sh2Registers& registers = master;
    // From the processor's reset (the interpreter's SR, so both engines start alike).
    master.PowerOnReset();
    uint64_t executed = 0;
    while (executed < cycles) {
        registers.cycles = 0;
        recompiler.RunBlock(master);
        executed += registers.cycles;
    }
    std::printf("%s\n", Sh2RegisterLine("master", registers, executed).c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!ReadWholeFile(options.biosPath, SystemBus::kBiosSize, image, error)) {
        std::fprintf(stderr, "sh2-run: %s\n", error.c_str());
        return 2;
    }

    auto bus = std::make_unique<SystemBus>();
    auto master = std::make_unique<Sh2Processor>(bus.get());
    master->name = "Master";
    ConnectInputCaptureLines(*bus, master.get(), nullptr);
    for (uint32_t offset = 0; offset < image.size(); ++offset)
        bus->StoreBiosByte(offset, image[offset]);
    master->PowerOnReset();
    if (options.engine == "recompiler") return RunRecompiler(*master, options.cycles) ? 0 : 1;

    uint64_t executed = 0;
    while (executed < options.cycles) {
        master->StepMaster();
        ++executed;
    }
    std::printf("%s\n", Sh2RegisterLine("master", *master, executed).c_str());
    return 0;
}
