#include "sh2/template_index.h"

uint8_t gSh2TemplateIndex[0x10000];

void EmptyHook() noexcept {}

int FindSh2TemplateIndex(uint32_t word) {
    int index = 0;
    while ((word & Sh2RecompilerOpcodeTable[index].mask) != Sh2RecompilerOpcodeTable[index].match)
        ++index;
    return index;
}

void BuildSh2TemplateIndex() {
    // The index depends on the record table alone, so it is filled once however many
    // machines and block caches are made.
    static const bool isBuilt = [] {
        for (uint32_t word = 0; word < 0x10000; ++word)
            gSh2TemplateIndex[word] = uint8_t(FindSh2TemplateIndex(word));
        return true;
    }();
    (void)isBuilt;
}
