/*
 * Turns a disc's boot header into one game's tuning: the product number cut from the header picks
 * the INI section, whose integers then overwrite the fields. Keys form two groups that differ in
 * what a missing key leaves behind.
 */
#include "machine/config/game_settings.h"

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/profile.h"

#include <cstdio>
#include <vector>

namespace {

constexpr char kGamesFile[] = ".\\Games.dat";
constexpr uint32_t kProductNumberOffset = 0x20;
constexpr uint32_t kProductNumberLength = 10;

}  // namespace

// The header must be readable up to offset 0x29, the last of the ten bytes.
void GameSettings::Load(const uint8_t* bootHeader) {
    productNumber.clear();
    // The number is a C text: it also ends at a zero byte.
    for (uint32_t i = 0; i < kProductNumberLength; ++i) {
        char c = char(bootHeader[kProductNumberOffset + i]);
        // "T-12G" followed by five blanks gives "T-12G".
        if (c == ' ' || c == '\0') break;
        productNumber += c;
    }

    std::string path = ResolveIniPath(HostPath(kGamesFile));
    std::vector<uint8_t> nothing;
    std::string error;
    // Zero bytes are asked for, as only success matters; on failure just productNumber has
    // changed.
    if (!ReadFileStart(path, 0, nothing, error)) return;

    // Points into productNumber, which must not change while the keys are read.
    const char* section = productNumber.c_str();
    // These four treat the value -1 like a missing key.
    struct Fallback { const char* key; int32_t* field; int32_t value; };
    for (const Fallback& f : {Fallback{"PriorityMode", &priorityMode, 0}, {"EdsrShift", &edsrShift, 1},
                              {"VSync", &vSync, 30}, {"CDWait", &cdWait, 5}}) {
        int32_t value = ReadIniInt(path, section, f.key, -1);
        *f.field = value == -1 ? f.value : value;
    }
    struct Kept { const char* key; int32_t* field; };
    // The field's current value is the fallback, so a second Load keeps earlier values for missing
    // keys, and a -1 is stored as it is.
    for (const Kept& k : {Kept{"MaxTexCnt", &maxTexCnt}, {"BankChck", &bankChck},
                          {"FrameWait", &frameWait}, {"NormalSpriteCheck", &normalSpriteCheck},
                          {"ScaleSpriteCheck", &scaleSpriteCheck}, {"DistSpriteCheck", &distSpriteCheck},
                          {"CharPtnChck", &charPtnChck}, {"ADXStream", &adxStream},
                          {"OneSectorWait", &oneSectorWait}})
        *k.field = ReadIniInt(path, section, k.key, *k.field);
}
