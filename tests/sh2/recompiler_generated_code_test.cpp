// The code the loop translator generates (loops, two passes at once, regions, traces and their
// selects, kept blocks and kept runs and their stack runs) for a fixed corpus, under every
// setting of the translation's switches, is what tests/golden/sh2/translations.txt records:
// the test programs and the random loops, loops that call and kept blocks of fixed seeds, one
// line per switch setting and corpus item with its translations, their bytes and a 64-bit
// FNV-1a hash of them. The addresses of this process in the code (lookup entries, the store
// map, the routines it calls) are hashed as zeros. A change to the translator that means to
// keep its code keeps these lines; VESTREL_WRITE_TRANSLATION_GOLDEN=1 writes them anew, and
// VESTREL_DUMP_TRANSLATIONS=file lists each translation's bytes as hashed.
#include <cpuid.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sh2/recompiler_random_blocks.h"
#include "tests/sh2/recompiler_random_loops.h"

// The bounds of this program's image, as the linker marks them.
extern "C" char __executable_start, _end;

namespace {

// The switch settings the corpus is translated under: all on, each switch off alone, and the
// timer's steps counted, as the machine's recompiler counts them.
struct SwitchRow {
    const char* name;
    Sh2TranslationSwitches switches;
    bool countsTimerSteps = false;
};
const SwitchRow kSwitchRows[] = {
    {"all on", {}},
    {"timer steps counted", {}, true},
    {"PC and count in the register file", {.deferPcAndCycles = false}},
    {"exits not linked", {.linkChainedExits = false}},
    {"T in SR", {.keepTInRegister = false}},
    {"loops from templates", {.keepLoopsInRegisters = false}},
    {"blocks from templates", {.keepBlocksInRegisters = false}},
    {"loops from templates, timer steps counted", {.keepLoopsInRegisters = false}, true},
    {"blocks from templates, timer steps counted", {.keepBlocksInRegisters = false}, true},
    {"longs with MOV and BSWAP", {.isUsingMovbe = false}},
    {"lookup mapped high", {.isMappingLookupLow = false}},
};

constexpr uint32_t kLoopSeeds = 400;
constexpr uint32_t kCallLoopSeeds = 300;
constexpr uint32_t kKeptBlockSeeds = 600;

const char* const kPrograms[] = {"division", "carry", "multiply", "shifts", "branches", "trapa", "checksum", "memory"};
constexpr uint32_t kProgramInstructions = 40000;

bool HostHasMovbe() {
    unsigned eax, ebx, ecx, edx;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx >> 22 & 1);
}

// What one corpus item made: its translations, their bytes, and the hash of them in order.
struct Digest {
    uint64_t hash = 0xCBF29CE484222325;
    uint64_t translations = 0, bytes = 0;

    void Add(const void* data, size_t size) {
        for (const uint8_t* byte = static_cast<const uint8_t*>(data); size--; ++byte) {
            hash ^= *byte;
            hash *= 0x100000001B3;
        }
    }
    void Add(const Sh2GeneratedCode& code) {
        std::vector<uint8_t> masked(code.code, code.code + code.size);
        for (const auto& [at, size] : code.addressPlaces)
            for (uint32_t i = 0; i < size && at + i < masked.size(); ++i) masked[at + i] = 0;
        // The templates call run-time entry points through their addresses (movabs rax, the
        // entry), which the loader placed: 8 bytes that lie in this program's image.
        for (size_t at = 0; at + 8 <= masked.size(); ++at) {
            uint64_t value;
            std::memcpy(&value, &masked[at], 8);
            if (value < reinterpret_cast<uintptr_t>(&__executable_start) || value >= reinterpret_cast<uintptr_t>(&_end))
                continue;
            std::memset(&masked[at], 0, 8);
            at += 7;
        }
        Add(code.form.data(), code.form.size() + 1);
        Add(&code.address, sizeof code.address);
        Add(&code.size, sizeof code.size);
        Add(masked.data(), masked.size());
        // VESTREL_DUMP_TRANSLATIONS=file lists every translation hashed, to find the one that differs.
        static FILE* const dump = [] {
            const char* path = std::getenv("VESTREL_DUMP_TRANSLATIONS");
            return path ? std::fopen(path, "w") : nullptr;
        }();
        if (dump) {
            std::fprintf(dump, "%s %08X %u:", code.form.c_str(), code.address, code.size);
            for (const uint8_t byte : masked) std::fprintf(dump, " %02X", byte);
            std::fprintf(dump, "\n");
        }
        ++translations;
        bytes += code.size;
    }
};

// Records every translation made while it lives into `digest`, and every form into `forms`.
class Recording {
public:
    Recording(Digest& digest, std::set<std::string>& forms) {
        gSh2GeneratedCodeObserver = [&digest, &forms](const Sh2GeneratedCode& code) {
            digest.Add(code);
            forms.insert(code.form);
        };
    }
    ~Recording() { gSh2GeneratedCodeObserver = nullptr; }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
};

std::vector<uint8_t> ReadProgram(const char* name) {
    std::ifstream file(std::string(VESTREL_BINARY_DIR) + "/tests/sh2/programs/" + name + ".bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void RunProgram(const SwitchRow& row, const std::vector<uint8_t>& image) {
    Sh2Recompiler jit(row.switches);
    jit.countsTimerSteps = row.countsTimerSteps;
    ASSERT_NE(jit.Reset(), nullptr);
    CpuRig rig(&jit);
    for (uint32_t offset = 0; offset < image.size(); ++offset) rig.bus->StoreBiosByte(offset, image[offset]);
    rig.cpu->engine = Sh2Engine::Recompiler;
    rig.cpu->PowerOnReset();
    for (uint64_t executed = 0; executed < kProgramInstructions;) {
        rig.registers.cycles = 0;
        rig.RunBlock();
        executed += rig.registers.cycles;
    }
}

// The rig's recompiler made anew where the case's count of the timer's steps differs from its.
void CountTimerSteps(RecompiledRig& rig, bool counts) {
    if (rig.jit.store && rig.jit.countsTimerSteps == counts) return;
    rig.jit.countsTimerSteps = counts;
    ASSERT_NE(rig.jit.Reset(), nullptr);
}

// Blocks run until the deadline ends the chain, or the run leaves the loop of `words` words.
void RunLoop(CpuRig& rig, size_t words) {
    const Sh2Processor& cpu = *rig.cpu;
    for (int run = 0; run < 64; ++run) {
        rig.RunBlock();
        if (cpu.cycles >= cpu.chain.deadline || cpu.PC < kLoopStart || cpu.PC >= kLoopStart + 2 * words) break;
    }
}

void RunRandomLoops(const SwitchRow& row) {
    RecompiledRig engine(row.switches);
    for (uint32_t seed = 1; seed <= kLoopSeeds; ++seed) {
        const LoopCase loopCase(seed);
        CountTimerSteps(engine, row.countsTimerSteps || loopCase.grant.isGranted);
        loopCase.Start(engine);
        if (loopCase.branchesInside) RunLoop(*engine.rig, loopCase.code.size());
        else engine.rig->RunBlock();
    }
}

void RunRandomCallLoops(const SwitchRow& row) {
    RecompiledRig engine(row.switches);
    for (uint32_t seed = 1; seed <= kCallLoopSeeds; ++seed) {
        const CallLoopCase loopCase(seed);
        // Fresh caches, as a JSR through a changed literal may have gone anywhere.
        engine.jit.countsTimerSteps = row.countsTimerSteps || loopCase.grant.isGranted;
        ASSERT_NE(engine.jit.Reset(), nullptr);
        loopCase.Start(engine);
        RunToLastDeadline(*engine.rig);
    }
}

void RunRandomKeptBlocks(const SwitchRow& row) {
    Sh2Recompiler jit(row.switches);
    jit.countsTimerSteps = row.countsTimerSteps;
    ASSERT_NE(jit.Reset(), nullptr);
    std::vector<int> slots;
    const RecordSets sets = SortKeptRecords(slots);
    RunRandomBlocks(jit, sets, slots, kKeptBlockSeeds);
}

// Each corpus item by its name.
struct CorpusItem {
    std::string name;
    std::function<void(const SwitchRow&)> run;
};
std::vector<CorpusItem> Corpus() {
    std::vector<CorpusItem> corpus;
    for (const char* program : kPrograms) {
        corpus.push_back({std::string("program ") + program, [program](const SwitchRow& row) {
                              const std::vector<uint8_t> image = ReadProgram(program);
                              ASSERT_FALSE(image.empty()) << "the program is built with the tests";
                              RunProgram(row, image);
                          }});
    }
    corpus.push_back({"random loops", RunRandomLoops});
    corpus.push_back({"random loops that call", RunRandomCallLoops});
    corpus.push_back({"random kept blocks", RunRandomKeptBlocks});
    return corpus;
}

std::string GoldenPath() { return std::string(VESTREL_SOURCE_DIR) + "/tests/golden/sh2/translations.txt"; }

// The golden's lines: the host's MOVBE first (the code differs without it), then one per case.
std::string Lines(const std::vector<std::pair<std::string, Digest>>& cases) {
    std::ostringstream out;
    out << "movbe " << (HostHasMovbe() ? 1 : 0) << "\n";
    for (const auto& [name, digest] : cases) {
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(digest.hash));
        out << name << "\t" << digest.translations << "\t" << digest.bytes << "\t" << hash << "\n";
    }
    return out.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RecompilerGeneratedCodeTest, TheCorpusTranslatesAsTheGoldenRecords) {
    std::vector<std::pair<std::string, Digest>> cases;
    std::set<std::string> forms;
    for (const SwitchRow& row : kSwitchRows) {
        for (const CorpusItem& item : Corpus()) {
            SCOPED_TRACE(std::string(row.name) + ", " + item.name);
            Digest digest;
            {
                Recording recording(digest, forms);
                item.run(row);
            }
            cases.push_back({std::string(row.name) + " | " + item.name, digest});
        }
    }
    // Every form, and the parts only some hold, are in the corpus.
    for (const char* expected : {"loop", "loop, two passes at once", "region", "trace", "kept block", "kept run",
                                 ", stack run", ", select"}) {
        const bool isPart = expected[0] == ',';
        const bool isFound = std::any_of(forms.begin(), forms.end(), [&](const std::string& form) {
            return isPart ? form.find(expected) != std::string::npos
                          : form == expected || (form.starts_with(std::string(expected) + ", ") &&
                                                 !form.starts_with(std::string(expected) + ", two"));
        });
        EXPECT_TRUE(isFound) << "no " << expected << " in the corpus";
    }

    const std::string found = Lines(cases);
    if (std::getenv("VESTREL_WRITE_TRANSLATION_GOLDEN")) {
        std::ofstream(GoldenPath()) << found;
        GTEST_SKIP() << "wrote " << GoldenPath();
    }
    std::ifstream file(GoldenPath());
    ASSERT_TRUE(file) << "no golden at " << GoldenPath() << " (VESTREL_WRITE_TRANSLATION_GOLDEN=1 writes it)";
    const std::string golden{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const std::vector<std::string> expectedLines = SplitLines(golden), foundLines = SplitLines(found);
    if (!expectedLines.empty() && expectedLines[0] != foundLines[0])
        GTEST_SKIP() << "the golden was made on a host with " << expectedLines[0] << ", this one has " << foundLines[0];
    ASSERT_EQ(expectedLines.size(), foundLines.size()) << "the golden has other cases";
    for (size_t i = 1; i < foundLines.size(); ++i)
        EXPECT_EQ(expectedLines[i], foundLines[i]) << "(name, translations, bytes, hash)";
}

}  // namespace
