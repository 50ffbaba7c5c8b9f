/*
 * Turns a stored vector file into a list of tests, working from the outside in: the file's bytes
 * are cut into sized records of one test each, and each record into four tagged blocks whose
 * readers fill that test's fields. A false from any reader passes straight up to
 * ReadSh2VectorFile, which then drops the tests already read, so a file yields either tests or an
 * error.
 */
#include "tools/sh2-vectors/vector_file.h"

#include "tools/vector_files.h"

namespace {

constexpr uint32_t kInitialTag = 1, kFinalTag = 2, kCyclesTag = 3, kOpcodesTag = 4;
constexpr uint32_t kStateWords = 69;
// Five 32-bit and two 64-bit fields, 20 + 16 bytes, as ReadCycles takes them.
constexpr uint32_t kCycleBytes = 36;

// Word positions in a stored state: R0-R15, then SH-4 banks and floating point, then these.
constexpr int kPc = 56, kGbr = 57, kSr = 58, kVbr = 61, kMacl = 64, kMach = 65, kPr = 66;

bool ReadState(VectorReader& block, Sh2VectorState& state) {
    uint32_t words[kStateWords];
    // The whole block is read before anything is stored, so a short one leaves `state` as it was.
    for (uint32_t& word : words)
        if (!block.U32(word)) return false;
    for (int i = 0; i < 16; ++i) state.r[i] = words[i];
    state.pc = words[kPc];
    state.gbr = words[kGbr];
    state.sr = words[kSr];
    state.vbr = words[kVbr];
    state.macl = words[kMacl];
    state.mach = words[kMach];
    state.pr = words[kPr];
    return true;
}

bool ReadCycles(VectorReader& block, Sh2VectorTest& test) {
    uint32_t count, unused;
    // Checked before the resize, so a corrupt count cannot ask for a huge allocation: with 144
    // bytes left, at most 4 cycles are accepted.
    if (!block.U32(count) || count > block.Left() / kCycleBytes) return false;
    test.cycles.resize(count);
    for (Sh2VectorCycle& cycle : test.cycles) {
        if (!block.U32(cycle.actions) || !block.U32(cycle.fetchAddress) || !block.U32(unused) ||
            !block.U32(cycle.writeAddress) || !block.U64(cycle.writeValue) ||
            !block.U32(cycle.readAddress) || !block.U64(cycle.readValue))
            return false;
    }
    return true;
}

bool ReadOpcodes(VectorReader& block, Sh2VectorTest& test) {
    for (uint16_t& word : test.words) {
        uint32_t value;
        if (!block.U32(value) || value > 0xFFFF) return false;
        word = uint16_t(value);
    }
    return true;
}

// The four blocks of one test, each once, in any order.
bool ReadTest(VectorReader& record, Sh2VectorTest& test) {
    bool seen[5] = {};
    for (int i = 0; i < 4; ++i) {
        VectorReader block;
        uint32_t tag;
        // The tag's range is tested before it indexes `seen`; four blocks with no tag repeated
        // must then be all of 1 to 4.
        if (!record.Sized(4, block) || !block.U32(tag) || tag < kInitialTag || tag > kOpcodesTag ||
            seen[tag])
            return false;
        seen[tag] = true;
        const bool isRead = tag == kInitialTag ? ReadState(block, test.initial)
                            : tag == kFinalTag ? ReadState(block, test.final)
                            : tag == kCyclesTag ? ReadCycles(block, test)
                                                : ReadOpcodes(block, test);
        if (!isRead) return false;
    }
    return true;
}

}  // namespace

Sh2VectorFile ReadSh2VectorFile(const std::string& path) {
    Sh2VectorFile file;
    std::vector<uint8_t> bytes;
    if (!ReadVectorBytes(path, bytes, file.error)) return file;
    VectorReader reader(bytes.data(), bytes.size());
    while (reader.Left() > 0) {
        Sh2VectorTest test{};
        test.index = int(file.tests.size());
        VectorReader record;
        // A record takes at least its own 4-byte size, so the loop moves forward each time or
        // stops here.
        if (!reader.Sized(0, record) || !ReadTest(record, test)) {
            file.error = path + ": test " + std::to_string(test.index) + " is malformed or cut short";
            file.tests.clear();
            return file;
        }
        file.tests.push_back(std::move(test));
    }
    if (file.tests.empty()) file.error = path + ": holds no test";
    return file;
}
