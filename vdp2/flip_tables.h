#pragma once

#include <array>
#include <cstdint>

// Where each dot of a flipped character comes from: entry [r * size + c] of a table is the
// index, in the character's data, of the dot drawn at row r, column c. The four tables are,
// in order, flipped both ways, vertically, horizontally and not at all, so flip value f
// (bit 0 horizontal, bit 1 vertical) selects table 3 - f.
//
// A 16 x 16 character is stored as four 8 x 8 cells one after another (upper left, upper
// right, lower left, lower right), which the 16 x 16 tables fold in.
template <int Size>
using FlipTables = std::array<std::array<uint8_t, Size * Size>, 4>;

constexpr int FlipTableIndex(int flip) { return 3 - (flip & 3); }

template <int Size>
constexpr FlipTables<Size> BuildFlipTables() {
    FlipTables<Size> tables{};
    for (int table = 0; table < 4; ++table) {
        const int flip = 3 - table;
        for (int r = 0; r < Size; ++r)
            for (int c = 0; c < Size; ++c) {
                const int x = (flip & 1) ? Size - 1 - c : c;
                const int y = (flip & 2) ? Size - 1 - r : r;
                const int cell = Size == 16 ? (y >= 8) * 128 + (x >= 8) * 64 : 0;
                tables[size_t(table)][size_t(r * Size + c)] = uint8_t(cell + (y % 8) * 8 + x % 8);
            }
    }
    return tables;
}

inline constexpr FlipTables<16> gFlipTables16 = BuildFlipTables<16>();
inline constexpr FlipTables<8> gFlipTables8 = BuildFlipTables<8>();
