#pragma once

#include <cstdint>
#include <string>

// The tuning of one game, read from the optional Games.dat in the current folder: one INI
// section per game, named by the product number of the disc's boot header.
class GameSettings {
public:
    virtual ~GameSettings() = default;

    // Takes the product number from the boot header (the 10 bytes at 0x20, ended by the first
    // blank) and reads its section of Games.dat. Without Games.dat every value keeps its
    // default; with it, a missing CDWait gives 5.
    void Load(const uint8_t* bootHeader);

    std::string productNumber;
    int32_t priorityMode = 0;
    int32_t edsrShift = 1;
    int32_t vSync = 30;
    int32_t cdWait = 1;
    int32_t maxTexCnt = 1000;
    int32_t bankChck = 1;
    int32_t frameWait = 166;
    int32_t normalSpriteCheck = 1;
    int32_t scaleSpriteCheck = 0;
    int32_t distSpriteCheck = 0;
    int32_t charPtnChck = 1;
    int32_t adxStream = 0;
    int32_t oneSectorWait = 1;
};
