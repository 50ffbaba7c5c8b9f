// sh2-disasm WORD[@ADDRESS]...: prints the mnemonic text of each SH-2 instruction word (hex),
// as found at ADDRESS (hex, default 0), one line per word.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sh2/disassembler.h"
#include "tools/headless/command_line.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sh2-disasm WORD[@ADDRESS]...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t at = argument.find('@');
        uint64_t word = 0;
        uint64_t address = 0;
        if (!ParseNumber(std::string_view(argument).substr(0, at), 16, 0xFFFF, word) ||
            (at != std::string::npos &&
             !ParseNumber(std::string_view(argument).substr(at + 1), 16, 0xFFFFFFFF, address))) {
            std::fprintf(stderr, "sh2-disasm: '%s' is not WORD[@ADDRESS] in hex\n", argv[i]);
            return 2;
        }
        char text[512];
        FormatSh2Instruction(FindSh2OpcodeEntry(uint16_t(word)), uint16_t(word), uint32_t(address), text, sizeof text);
        std::printf("%s\n", text);
    }
    return 0;
}
