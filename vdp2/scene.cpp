/*
 * Turns scene text into a list of write records, prints such a list back as text, and plays it
 * into the VDP2's register, VRAM and colour RAM handlers. Reading goes file, text, line: each line
 * either appends records to the scene or yields an error message, and the first error empties the
 * scene and ends the reading. Text, builder and replay share one size code, 0 for a byte, 1 for a
 * word and 2 for a long, and ByteCount turns it into the distance between consecutive writes. The
 * builder appends the same records directly, without passing through text.
 */
#include "vdp2/scene.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "vdp2/vdp2.h"

namespace {

// Indexed by the value of SceneTarget in both directions, so the order here must stay that of the
// enum.
constexpr const char* kTargetNames[3] = {"reg", "vram", "cram"};

// The bytes a target holds, which no fill may pass.
uint32_t TargetSize(SceneTarget target) {
    switch (target) {
    case SceneTarget::Register: return Vdp2Register::kEnd;
    case SceneTarget::Vram: return Vdp2::kVramSize;
    // Colour RAM is 4 KB, the same range that the replay's 0xFFF mask keeps offsets in.
    default: return 0x1000;
    }
}

uint32_t ByteCount(int size) { return size == 0 ? 1 : size == 1 ? 2 : 4; }

std::optional<SceneTarget> TargetNamed(const std::string& word) {
    for (int i = 0; i < 3; ++i)
        if (word == kTargetNames[i]) return SceneTarget(i);
    return std::nullopt;
}

// Up to eight hexadecimal digits, with or without 0x; `digits` is how many were written.
std::optional<uint32_t> ParseHex(std::string word, size_t* digits = nullptr) {
    // The prefix goes only when something follows it, so a bare "0x" keeps its x and fails as a
    // bad digit below.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.erase(0, 2);
    // Eight digits are exactly 32 bits, so the shifts below never push a digit out of the value.
    if (word.empty() || word.size() > 8) return std::nullopt;
    uint32_t value = 0;
    for (char c : word) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return std::nullopt;
        value = value << 4 | uint32_t(digit);
    }
    // Counted after the prefix is gone but with leading zeros: 0x0012 reports 4 digits, which
    // makes it a word, while 12 would be a byte.
    if (digits) *digits = word.size();
    return value;
}

// A value whose digit count gives its access size.
std::optional<std::pair<uint32_t, int>> ParseSizedValue(const std::string& word) {
    size_t digits = 0;
    const std::optional<uint32_t> value = ParseHex(word, &digits);
    if (!value) return std::nullopt;
    // Any other count, such as the three digits of 123, names no access size and is refused rather
    // than rounded up.
    switch (digits) {
    case 2: return std::make_pair(*value, 0);
    case 4: return std::make_pair(*value, 1);
    case 8: return std::make_pair(*value, 2);
    default: return std::nullopt;
    }
}

std::string FormatValue(uint32_t value, int size) {
    char text[16];
    // Padding to two digits a byte keeps the size readable from the text: the word 0x1F prints as
    // 001F, which parses as a word again, not as a byte.
    std::snprintf(text, sizeof text, "%0*X", int(2 * ByteCount(size)), value);
    return text;
}

// One line into `scene`; an empty result means it was read.
std::string ParseLine(const std::string& line, Vdp2Scene& scene) {
    // Without a '#', find gives npos and substr takes the whole line.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string command;
    // A blank line or one holding only a comment counts as read and adds nothing.
    if (!(words >> command)) return "";
    const bool isFill = command == "fill";
    std::string targetWord = command;
    if (isFill && !(words >> targetWord)) return "fill needs a target";
    const std::optional<SceneTarget> target = TargetNamed(targetWord);
    if (!target) return "unknown " + std::string(isFill ? "fill target '" : "command '") + targetWord + "'";
    std::string word;
    if (!(words >> word)) return "missing offset";
    const std::optional<uint32_t> offset = ParseHex(word);
    if (!offset) return "bad offset '" + word + "'";
    if (isFill) {
        std::string countWord, valueWord, extra;
        if (!(words >> countWord >> valueWord)) return "fill needs a count and a value";
        if (words >> extra) return "unexpected '" + extra + "'";
        const std::optional<uint32_t> count = ParseHex(countWord);
        if (!count) return "bad count '" + countWord + "'";
        const auto value = ParseSizedValue(valueWord);
        if (!value) return "bad value '" + valueWord + "' (2, 4 or 8 hex digits)";
        // Dividing the memory size avoids a product of count and size that could overflow 32 bits.
        // For words in colour RAM the limit is 0x1000 / 2 = 0x800. The offset plays no part in
        // this test.
        if (*count > TargetSize(*target) / ByteCount(value->second)) return "fill larger than its memory";
        scene.writes.push_back({*target, *offset, value->first, value->second, *count});
        return "";
    }
    // Each value moves the address by its own size, so sizes can be mixed: from 0x4000, the values
    // 0123 4567 89ABCDEF go to 0x4000, 0x4002 and 0x4004.
    uint32_t at = *offset;
    bool hasValue = false;
    while (words >> word) {
        const auto value = ParseSizedValue(word);
        // Values earlier on the line are already in the scene at this point; ParseVdp2Scene
        // discards them with the rest.
        if (!value) return "bad value '" + word + "' (2, 4 or 8 hex digits)";
        scene.writes.push_back({*target, at, value->first, value->second, 1});
        at += ByteCount(value->second);
        hasValue = true;
    }
    if (!hasValue) return "missing value";
    return "";
}

}  // namespace

SceneParseResult ParseVdp2Scene(const std::string& text) {
    SceneParseResult result;
    std::istringstream lines(text);
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string error = ParseLine(line, result.scene);
        if (!error.empty()) {
            result.scene = {};
            result.error = "line " + std::to_string(number) + ": " + error;
            return result;
        }
    }
    return result;
}

SceneParseResult LoadVdp2Scene(const std::string& path) {
    // Carriage returns may survive binary reading; the word extraction in ParseLine skips them as
    // white space.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        SceneParseResult result;
        result.error = path + ": cannot be read";
        return result;
    }
    std::ostringstream text;
    text << file.rdbuf();
    SceneParseResult result = ParseVdp2Scene(text.str());
    if (!result.ok()) result.error = path + ": " + result.error;
    return result;
}

std::string FormatVdp2Scene(const Vdp2Scene& scene) {
    std::string text;
    char offset[16];
    for (const SceneWrite& write : scene.writes) {
        std::snprintf(offset, sizeof offset, "0x%X", write.offset);
        const std::string target = kTargetNames[int(write.target) % 3];
        // A count of 0 also takes the fill form, since a plain line stands for exactly one write
        // and would read back as a count of 1.
        if (write.count == 1) {
            text += target + " " + offset + " " + FormatValue(write.value, write.size) + "\n";
        } else {
            char count[16];
            std::snprintf(count, sizeof count, "0x%X", write.count);
            text += "fill " + target + " " + offset + " " + count + " " + FormatValue(write.value, write.size) + "\n";
        }
    }
    return text;
}

void ReplayVdp2Scene(const Vdp2Scene& scene, Vdp2& vdp2) {
    for (const SceneWrite& write : scene.writes) {
        const uint32_t step = ByteCount(write.size);
        // The parser has already refused an oversized fill, but the builder's Fill stores the
        // count as given, so the limit is applied here as well.
        const uint32_t count = std::min(write.count, TargetSize(write.target) / step);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = write.offset + i * step;
            switch (write.target) {
            case SceneTarget::Register: vdp2.WriteRegister(at, write.value, write.size); break;
            case SceneTarget::Vram: vdp2.WriteVram(at, write.value, write.size); break;
            // The bus hands colour RAM only offsets inside its 4 KB.
            case SceneTarget::Cram: vdp2.WriteCram(at & 0xFFF, write.value, write.size); break;
            }
        }
    }
}

// Stores one record per value, each with a count of 1, and never merges equal neighbours into a
// fill. The template is defined in this source file, so the calls that instantiate it have to be
// here too.
template <typename T>
Vdp2SceneBuilder& Vdp2SceneBuilder::Sequence(SceneTarget target, uint32_t offset,
                                             std::initializer_list<T> values, int size) {
    for (T value : values) {
        scene.writes.push_back({target, offset, uint32_t(value), size, 1});
        offset += ByteCount(size);
    }
    return *this;
}

Vdp2SceneBuilder& Vdp2SceneBuilder::Register(uint32_t offset, uint16_t value) {
    return Sequence(SceneTarget::Register, offset, {value}, 1);
}
Vdp2SceneBuilder& Vdp2SceneBuilder::VramBytes(uint32_t offset, std::initializer_list<uint8_t> bytes) {
    return Sequence(SceneTarget::Vram, offset, bytes, 0);
}
Vdp2SceneBuilder& Vdp2SceneBuilder::VramWords(uint32_t offset, std::initializer_list<uint16_t> words) {
    return Sequence(SceneTarget::Vram, offset, words, 1);
}
Vdp2SceneBuilder& Vdp2SceneBuilder::VramLongs(uint32_t offset, std::initializer_list<uint32_t> longs) {
    return Sequence(SceneTarget::Vram, offset, longs, 2);
}
Vdp2SceneBuilder& Vdp2SceneBuilder::CramWords(uint32_t offset, std::initializer_list<uint16_t> words) {
    return Sequence(SceneTarget::Cram, offset, words, 1);
}
Vdp2SceneBuilder& Vdp2SceneBuilder::CramLongs(uint32_t offset, std::initializer_list<uint32_t> longs) {
    return Sequence(SceneTarget::Cram, offset, longs, 2);
}
// Adds a single record however large the count is; the separate bus writes come into being only at
// replay.
Vdp2SceneBuilder& Vdp2SceneBuilder::Fill(SceneTarget target, uint32_t offset, uint32_t count,
                                         uint32_t value, int size) {
    scene.writes.push_back({target, offset, value, size, count});
    return *this;
}
