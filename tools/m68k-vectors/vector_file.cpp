/*
 * Parses a vector file held in memory into VectorTest records. ReadVectorFile checks the file's
 * magic and count, then has ReadTest take each record in file order: name, initial state, final
 * state, transactions. A failed read at any depth comes back up as false, and the caller gets an
 * error string with an empty test list.
 */
#include "tools/m68k-vectors/vector_file.h"

#include <cstring>

#include "tools/vector_files.h"

namespace {

constexpr uint32_t kFileMagic = 0x1A3F5D71;
constexpr uint32_t kTestMagic = 0xABC12367;
constexpr uint32_t kNameMagic = 0x89ABCDEF;
constexpr uint32_t kStateMagic = 0x01234567;
constexpr uint32_t kTransactionsMagic = 0x456789AB;

bool ReadState(VectorReader& reader, VectorState& state) {
    VectorReader block;
    if (!reader.Block(kStateMagic, block))
        return false;
    // The file holds D0-D7, A0-A6, USP, SSP, SR and PC in that order, so indexes 15 to 18 follow
    // eight data and seven address registers.
    uint32_t registers[19];
    for (uint32_t& value : registers)
        if (!block.U32(value))
            return false;
    std::memcpy(state.d, registers, sizeof state.d);
    std::memcpy(state.a, registers + 8, sizeof state.a);
    state.usp = registers[15];
    state.ssp = registers[16];
    state.sr = registers[17];
    state.pc = registers[18];
    uint32_t count;
    // Each RAM entry takes 6 bytes, a 4-byte address and a 2-byte value. Checking for them before
    // the resize keeps a corrupt count from asking for a huge allocation; the size_t cast keeps
    // the product from wrapping at 32 bits where size_t is wider.
    if (!block.U32(state.prefetch[0]) || !block.U32(state.prefetch[1]) || !block.U32(count) ||
        !block.Has(size_t(count) * 6))
        return false;
    state.ram.resize(count);
    for (VectorState::Word& word : state.ram)
        if (!block.U32(word.address) || !block.U16(word.value))
            return false;
    return true;
}

bool ReadTransactions(VectorReader& reader, VectorTest& test) {
    VectorReader block;
    uint32_t count;
    if (!reader.Block(kTransactionsMagic, block) || !block.U32(test.cycles) || !block.U32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t kind;
        if (!block.U8(kind) || !block.Skip(4))
            return false;
        // A kind 0 entry ends here after 5 bytes; the other kinds carry 20 more, which must be
        // skipped to reach the next entry.
        if (kind == 0)
            continue;
        if (!block.Skip(20))
            return false;
        if (kind == 4 || kind == 5)
            test.hasAddressError = true;
    }
    return true;
}

bool ReadTest(VectorReader& reader, VectorTest& test) {
    VectorReader record, name;
    uint32_t length;
    return reader.Block(kTestMagic, record) && record.Block(kNameMagic, name) && name.U32(length) &&
           name.Bytes(length, test.name) && ReadState(record, test.initial) &&
           ReadState(record, test.final) && ReadTransactions(record, test);
}

}  // namespace

VectorFile ReadVectorFile(const std::string& path) {
    VectorFile file;
    std::vector<uint8_t> bytes;
    if (!ReadVectorBytes(path, bytes, file.error)) return file;
    VectorReader reader(bytes.data(), bytes.size());
    uint32_t magic, count;
    if (!reader.U32(magic) || magic != kFileMagic || !reader.U32(count)) {
        file.error = path + ": not a vector file (bad magic)";
        return file;
    }
    for (uint32_t i = 0; i < count; ++i) {
        VectorTest test;
        if (!ReadTest(reader, test)) {
            file.error = path + ": test " + std::to_string(i) + " is malformed or cut short";
            file.tests.clear();
            return file;
        }
        file.tests.push_back(std::move(test));
    }
    return file;
}
