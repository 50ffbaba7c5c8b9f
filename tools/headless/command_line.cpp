/*
 * Builds a number digit by digit and leaves the caller's variable untouched when the text is
 * refused.
 */
#include "tools/headless/command_line.h"

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 exceeds both bases, so the caller's digit test refuses the character.
    return 99;
}

}  // namespace

bool ParseNumber(std::string_view text, int base, uint64_t limit, uint64_t& number) {
    if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
    if (text.empty()) return false;
    uint64_t value = 0;
    for (char c : text) {
        const int digit = DigitValue(c);
        if (digit >= base) return false;
        // value * base + digit must stay at most limit.
        if (uint64_t(digit) > limit || value > (limit - uint64_t(digit)) / uint64_t(base)) return false;
        // Cannot wrap after that test: with limit 255, "256" stops at its 6, as 25 > (255 - 6) /
        // 10 = 24.
        value = value * uint64_t(base) + uint64_t(digit);
    }
    number = value;
    return true;
}
