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
#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"

namespace {

constexpr const char* kUsage =
    "usage: sh2-run [--bios FILE] [--cycles N] [--engine interpreter|recompiler]\n";
constexpr uint64_t kDefaultCycles = 1000000;

struct Options {
    std::string biosPath = "BIOS.BIN";
    uint64_t cycles = kDefaultCycles;
    std::string engine = "interpreter";
};

bool ParseCount(const char* text, uint64_t& count) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    count = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (option == "--bios") {
            options.biosPath = value;
        } else if (option == "--cycles") {
            if (!ParseCount(value, options.cycles)) return false;
        } else if (option == "--engine") {
            options.engine = value;
            if (options.engine != "interpreter" && options.engine != "recompiler") return false;
        } else {
            return false;
        }
    }
    return true;
}

// Reads the whole boot image; on failure returns false with a message in `error`.
bool LoadBootImage(const std::string& path, std::vector<uint8_t>& image, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[4096];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        image.insert(image.end(), buffer, buffer + count);
        if (image.size() > SystemBus::kBiosSize) break;
    }
    const bool hasFailed = std::ferror(file);
    std::fclose(file);
    if (hasFailed) {
        error = "cannot read " + path;
        return false;
    }
    if (image.size() > SystemBus::kBiosSize) {
        error = path + " is larger than a boot image may be (" +
                std::to_string(SystemBus::kBiosSize) + " bytes)";
        return false;
    }
    return true;
}

// The interpreter's registers in the processor, or the recompiled engine's register file.
template <typename Registers>
void PrintRegisters(const Registers& cpu, uint64_t cycles) {
    std::printf("master");
    for (int i = 0; i < 16; ++i) std::printf(" R%d=%08X", i, cpu.R[i]);
    std::printf(" SR=%08X GBR=%08X VBR=%08X MACH=%08X MACL=%08X PR=%08X PC=%08X CYCLES=%llu\n",
                cpu.SR, cpu.GBR, cpu.VBR, cpu.MACH, cpu.MACL, cpu.PR, cpu.PC,
                static_cast<unsigned long long>(cycles));
}

// Runs recompiled blocks until at least `cycles` instructions have run, then prints the
// registers; false when the block cache cannot be set up.
bool RunRecompiler(Sh2Processor& master, uint64_t cycles) {
    std::string error;
    if (!ResetBlockCache(&error)) {
        std::fprintf(stderr, "sh2-run: %s\n", error.c_str());
        return false;
    }
    Sh2Registers registers{};
    Sh2Context context(&registers, &master);
    gCurrentSh2 = &context;
    Sh2Registers::PowerOnReset(registers);
    registers.SR = master.SR;  // the processor's reset SR, so both engines start alike
    uint64_t executed = 0;
    while (executed < cycles) {
        registers.cycles = 0;
        RunBlock(&registers);
        executed += registers.cycles;
    }
    PrintRegisters(registers, executed);
    gCurrentSh2 = nullptr;
    ReleaseBlockCache();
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
    if (!LoadBootImage(options.biosPath, image, error)) {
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
    PrintRegisters(*master, executed);
    return 0;
}
