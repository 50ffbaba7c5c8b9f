#pragma once

#include <string>
#include <string_view>

// The encodings a settings file may be saved in. Editors save 8-bit text (UTF-8, with or
// without its mark, or a code page) or UTF-16 beginning with its byte-order mark: FF FE for
// the low byte first, FE FF for the high byte first.
enum class TextEncoding { kEightBit, kUtf16LittleEndian, kUtf16BigEndian };

// The encoding the first bytes announce, and the length of the mark that announces it.
TextEncoding EncodingOfBytes(std::string_view bytes, size_t& markLength);

// The UTF-16 bytes (after the mark) as UTF-8 text; false, with what is wrong, when they are no
// UTF-16 text: an odd number of bytes, or half of a surrogate pair standing alone.
bool DecodeUtf16(std::string_view bytes, bool isHighByteFirst, std::string& text, std::string& problem);

// UTF-8 text as UTF-16 bytes (without a mark); false, with what is wrong, when the text is
// no UTF-8 (a byte of another code page, a cut or overlong sequence, a surrogate's code).
bool EncodeUtf16(std::string_view text, bool isHighByteFirst, std::string& bytes, std::string& problem);
