#include "tools/m68k-vectors/vector_file.h"

#include <cstring>

#include "tools/vector_files.h"

namespace {

constexpr uint32_t kFileMagic = 0x1A3F5D71;
constexpr uint32_t kTestMagic = 0xABC12367;
constexpr uint32_t kNameMagic = 0x89ABCDEF;
constexpr uint32_t kStateMagic = 0x01234567;
constexpr uint32_t kTransactionsMagic = 0x456789AB;

// A bounds-checked little-endian reader over one byte range.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Has(size_t count) const { return count <= size_ - position_; }
    size_t Position() const { return position_; }

    bool U8(uint8_t& value) {
        if (!Has(1))
            return false;
        value = data_[position_++];
        return true;
    }

    bool U16(uint16_t& value) {
        uint32_t wide;
        if (!Little(2, wide))
            return false;
        value = uint16_t(wide);
        return true;
    }

    bool U32(uint32_t& value) { return Little(4, value); }

    bool Bytes(size_t count, std::string& out) {
        if (!Has(count))
            return false;
        out.assign(reinterpret_cast<const char*>(data_ + position_), count);
        position_ += count;
        return true;
    }

    bool Skip(size_t count) {
        if (!Has(count))
            return false;
        position_ += count;
        return true;
    }

    // A sub-block that starts with its own size (the size field included) and magic.
    bool Block(uint32_t magic, Reader& block) {
        size_t start = position_;
        uint32_t size, found;
        if (!U32(size) || size < 8 || !Has(size - 4) || !U32(found) || found != magic)
            return false;
        block = Reader(data_ + start + 8, size - 8);
        position_ = start + size;
        return true;
    }

private:
    bool Little(int count, uint32_t& value) {
        if (!Has(size_t(count)))
            return false;
        value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | data_[position_ + size_t(i)];
        position_ += size_t(count);
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

bool ReadState(Reader& reader, VectorState& state) {
    Reader block(nullptr, 0);
    if (!reader.Block(kStateMagic, block))
        return false;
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
    if (!block.U32(state.prefetch[0]) || !block.U32(state.prefetch[1]) || !block.U32(count) ||
        !block.Has(size_t(count) * 6))
        return false;
    state.ram.resize(count);
    for (VectorState::Word& word : state.ram)
        if (!block.U32(word.address) || !block.U16(word.value))
            return false;
    return true;
}

bool ReadTransactions(Reader& reader, VectorTest& test) {
    Reader block(nullptr, 0);
    uint32_t count;
    if (!reader.Block(kTransactionsMagic, block) || !block.U32(test.cycles) || !block.U32(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t kind;
        if (!block.U8(kind) || !block.Skip(4))
            return false;
        if (kind == 0)
            continue;
        if (!block.Skip(20))
            return false;
        if (kind == 4 || kind == 5)
            test.hasAddressError = true;
    }
    return true;
}

bool ReadTest(Reader& reader, VectorTest& test) {
    Reader record(nullptr, 0), name(nullptr, 0);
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
    Reader reader(bytes.data(), bytes.size());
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
