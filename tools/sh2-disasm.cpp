// sh2-disasm WORD[@ADDRESS]...: prints the mnemonic text of each SH-2 instruction word (hex),
// as found at ADDRESS (hex, default 0), one line per word.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sh2/disassembler.h"

namespace {

bool ParseHex(const std::string& text, uint32_t limit, uint32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text.c_str(), &end, 16);
    if (*end != '\0' || text[0] == '-' || text[0] == '+' || parsed > limit) return false;
    value = uint32_t(parsed);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sh2-disasm WORD[@ADDRESS]...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t at = argument.find('@');
        uint32_t word = 0;
        uint32_t address = 0;
        if (!ParseHex(argument.substr(0, at), 0xFFFF, word) ||
            (at != std::string::npos &&
             !ParseHex(argument.substr(at + 1), 0xFFFFFFFF, address))) {
            std::fprintf(stderr, "sh2-disasm: '%s' is not WORD[@ADDRESS] in hex\n", argv[i]);
            return 2;
        }
        char text[512];
        FormatSh2Instruction(FindSh2OpcodeEntry(word), word, address, text, sizeof text);
        std::printf("%s\n", text);
    }
    return 0;
}
