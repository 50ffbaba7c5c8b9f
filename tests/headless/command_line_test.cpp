/*
 * Runs ParseNumber over a table of texts, each with a base and a limit, and checks whether it
 * accepts the text and, if so, which number it hands back.
 */
#include "tools/headless/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(ParseNumber, TakesOnlyDigitsOfItsBaseUpToTheLimit) {
    constexpr uint64_t kAll = UINT64_MAX;
    // The limit is inclusive and applies in either base: hexadecimal 100000000 is 2^32, one past
    // 0xFFFFFFFF, so it is refused. Base 16 allows one 0x or 0X prefix, but digits must follow it.
    struct Case { const char* text; int base; uint64_t limit; bool isNumber; uint64_t number; } cases[] = {
        {"0", 10, kAll, true, 0},
        {"600", 10, kAll, true, 600},
        {"18446744073709551615", 10, kAll, true, kAll},
        {"18446744073709551616", 10, kAll, false, 0},   // one past 64 bits
        {"100000000", 10, 100000000, true, 100000000},
        {"100000001", 10, 100000000, false, 0},
        {"7", 10, 5, false, 0},                          // a single digit above the limit
        {"", 10, kAll, false, 0},
        {"-5", 10, kAll, false, 0},
        {"+5", 10, kAll, false, 0},
        {" 5", 10, kAll, false, 0},
        {"12x", 10, kAll, false, 0},
        {"1A", 10, kAll, false, 0},
        {"0x10", 10, kAll, false, 0},
        {"06004000", 16, 0xFFFFFFFF, true, 0x06004000},
        {"0x06004000", 16, 0xFFFFFFFF, true, 0x06004000},
        {"0XaFfE", 16, 0xFFFF, true, 0xAFFE},
        {"12345", 16, 0xFFFF, false, 0},
        {"100000000", 16, 0xFFFFFFFF, false, 0},
        {"0x", 16, kAll, false, 0},
        {"0x0x10", 16, kAll, false, 0},
        {"zz", 16, kAll, false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row expects 12345, so a call that returned true without storing its result
        // would fail below.
        uint64_t number = 12345;
        EXPECT_EQ(ParseNumber(c.text, c.base, c.limit, number), c.isNumber) << '"' << c.text << '"';
        // After a refusal the output is left unchecked; the 0 in those rows is only filler.
        if (c.isNumber) {
            EXPECT_EQ(number, c.number) << '"' << c.text << '"';
        }
    }
}

}  // namespace
