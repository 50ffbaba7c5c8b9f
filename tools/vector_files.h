#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// What the single-instruction vector drivers share about their files.

// The name a driver prints for a vector file: its file name without ".json.bin".
inline std::string VectorFileName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string suffix = ".json.bin";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

// The whole file at `path` into `bytes`; false with the reason in `error` when it is missing or
// not a regular file.
inline bool ReadVectorBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code code;
    if (std::filesystem::exists(path, code) && !std::filesystem::is_regular_file(path, code)) {
        error = path + ": not a file";
        return false;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        error = "cannot open " + path;
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    return true;
}

// A bounds-checked little-endian reader over one byte range of a vector file: every read says
// whether the range held it, and a failed read moves nothing.
class VectorReader {
public:
    VectorReader(const uint8_t* data = nullptr, size_t size = 0) : data_(data), size_(size) {}

    size_t Left() const { return size_ - position_; }
    bool Has(size_t count) const { return count <= Left(); }

    bool U8(uint8_t& value) { return Little(1, value); }
    bool U16(uint16_t& value) { return Little(2, value); }
    bool U32(uint32_t& value) { return Little(4, value); }
    bool U64(uint64_t& value) { return Little(8, value); }

    bool Bytes(size_t count, std::string& out) {
        if (!Has(count)) return false;
        out.assign(reinterpret_cast<const char*>(data_ + position_), count);
        position_ += count;
        return true;
    }

    bool Skip(size_t count) {
        if (!Has(count)) return false;
        position_ += count;
        return true;
    }

    // A part that starts with its own size (the size field included); `headerBytes` more of
    // it must follow the size. `part` reads what follows the size.
    bool Sized(size_t headerBytes, VectorReader& part) {
        const size_t start = position_;
        uint32_t size;
        if (!U32(size) || size < 4 + headerBytes || !Has(size - 4)) {
            position_ = start;
            return false;
        }
        part = VectorReader(data_ + position_, size - 4);
        position_ += size - 4;
        return true;
    }

    // A sized part whose first word after the size is `magic`; `block` reads what follows it.
    bool Block(uint32_t magic, VectorReader& block) {
        uint32_t found;
        return Sized(4, block) && block.U32(found) && found == magic;
    }

private:
    template <typename Value>
    bool Little(int count, Value& value) {
        if (!Has(size_t(count))) return false;
        uint64_t wide = 0;
        for (int i = count - 1; i >= 0; --i) wide = wide << 8 | data_[position_ + size_t(i)];
        value = Value(wide);
        position_ += size_t(count);
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};
