/*
 * Converts between UTF-16 bytes and UTF-8 text, one code point at a time, and tells from a leading
 * mark which encoding a file has. The mark length from EncodingOfBytes lets a caller hand
 * DecodeUtf16 the bytes behind the mark; EncodeUtf16 goes the other way and leaves the mark to its
 * caller. Both stop at the first malformed character with the reason in problem, and the output
 * then holds only the part converted so far, so it is of use only after true.
 */
#include "platform/text_encoding.h"

#include <cstdint>
#include <cstdio>

namespace {

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, unsigned(value));
    return text;
}

// Expects a code point up to 10FFFF that is no surrogate, which DecodeUtf16 has made sure of. The
// lead byte tells the length and each further byte carries six bits: 20AC becomes E2 82 AC.
void AppendUtf8(std::string& text, uint32_t code) {
    if (code < 0x80) {
        text += char(code);
    } else if (code < 0x800) {
        text += char(0xC0 | code >> 6);
        text += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        text += char(0xE0 | code >> 12);
        text += char(0x80 | (code >> 6 & 0x3F));
        text += char(0x80 | (code & 0x3F));
    } else {
        text += char(0xF0 | code >> 18);
        text += char(0x80 | (code >> 12 & 0x3F));
        text += char(0x80 | (code >> 6 & 0x3F));
        text += char(0x80 | (code & 0x3F));
    }
}

void AppendUnit(std::string& bytes, uint32_t unit, bool isHighByteFirst) {
    const char high = char(unit >> 8), low = char(unit & 0xFF);
    bytes += isHighByteFirst ? high : low;
    bytes += isHighByteFirst ? low : high;
}

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The character that begins text at `at` and how many bytes it takes, or 0 bytes when no
// UTF-8 character begins there.
uint32_t NextUtf8(std::string_view text, size_t at, size_t& length) {
    const uint8_t lead = uint8_t(text[at]);
    length = 0;
    size_t count;
    // `smallest` is the lowest code that needs this many bytes; a lower one is an overlong form.
    uint32_t code, smallest;
    if (lead < 0x80) {
        length = 1;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, code = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, code = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (text.size() - at < count) return 0;
    for (size_t i = 1; i < count; ++i) {
        const uint8_t next = uint8_t(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // Bytes of the right shape can still hold no character: E0 80 80 gives 0, below 800, and F4 90
    // 80 80 gives 110000.
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    length = count;
    return code;
}

}  // namespace

TextEncoding EncodingOfBytes(std::string_view bytes, size_t& markLength) {
    markLength = 2;
    if (bytes.starts_with("\xFF\xFE")) return TextEncoding::kUtf16LittleEndian;
    if (bytes.starts_with("\xFE\xFF")) return TextEncoding::kUtf16BigEndian;
    // A UTF-8 mark counts as part of the 8-bit text, so it is still at the front of the bytes for
    // the caller to handle.
    markLength = 0;
    return TextEncoding::kEightBit;
}

bool DecodeUtf16(std::string_view bytes, bool isHighByteFirst, std::string& text, std::string& problem) {
    text.clear();
    if (bytes.size() % 2 != 0) {
        problem = "its UTF-16 text ends in half a character (an odd number of bytes)";
        return false;
    }
    const auto unitAt = [&](size_t at) {
        // Without the cast a byte from 80 up could be sign-extended and spoil the other half of
        // the unit.
        const uint32_t first = uint8_t(bytes[at]), second = uint8_t(bytes[at + 1]);
        return isHighByteFirst ? first << 8 | second : second << 8 | first;
    };
    for (size_t at = 0; at < bytes.size(); at += 2) {
        uint32_t code = unitAt(at);
        if (IsHighSurrogate(code) && at + 2 < bytes.size() && IsLowSurrogate(unitAt(at + 2))) {
            // Each half carries ten bits: D83D DE00 gives 10000 + F400 + 200 = 1F600. The extra
            // step then passes the second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(at + 2) - 0xDC00);
            at += 2;
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            problem = "its UTF-16 text holds half of a character pair (" + Hex(code, 4) + ") standing alone";
            return false;
        }
        AppendUtf8(text, code);
    }
    return true;
}

bool EncodeUtf16(std::string_view text, bool isHighByteFirst, std::string& bytes, std::string& problem) {
    bytes.clear();
    for (size_t at = 0; at < text.size();) {
        size_t length;
        const uint32_t code = NextUtf8(text, at, length);
        if (length == 0) {
            // The byte named is the one the bad sequence starts with, even when a later byte
            // breaks it.
            problem = "the byte " + Hex(uint8_t(text[at]), 2) + " of its new text is no UTF-8 text, which UTF-16 cannot hold";
            return false;
        }
        if (code >= 0x10000) {
            // The reverse of the decoding: 1F600 less 10000 is F600, whose upper bits 3D and lower
            // ten bits 200 give D83D DE00.
            AppendUnit(bytes, 0xD800 + ((code - 0x10000) >> 10), isHighByteFirst);
            AppendUnit(bytes, 0xDC00 + ((code - 0x10000) & 0x3FF), isHighByteFirst);
        } else {
            AppendUnit(bytes, code, isHighByteFirst);
        }
        at += length;
    }
    return true;
}
