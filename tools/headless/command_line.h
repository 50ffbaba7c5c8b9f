#pragma once

#include <cstdint>
#include <string_view>

// A whole number of a command line: only digits of `base` (10 or 16; in base 16 an optional
// 0x or 0X first), at most `limit`. No sign, no blanks, no empty text; false otherwise.
bool ParseNumber(std::string_view text, int base, uint64_t limit, uint64_t& number);
