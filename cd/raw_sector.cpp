#include "cd/raw_sector.h"

#include <array>
#include <cstring>

namespace raw_sector {
namespace {

constexpr size_t kHeaderOffset = 12;
constexpr size_t kPParityOffset = 2076;
constexpr size_t kQParityOffset = 2248;

// The Reed-Solomon product code works on two planes of bytes, the even and the odd bytes
// from offset 12 on, each plane a sequence of 1,170 bytes: 1,032 of data (24 rows of 43),
// 86 of P parity (2 rows of 43) and 52 of Q parity.
constexpr size_t kPlaneColumns = 43;
constexpr size_t kPDataRows = 24;
constexpr size_t kQDiagonals = 26;
constexpr size_t kQSpan = kPlaneColumns * (kPDataRows + 2);  // data and P: 1,118

constexpr std::array<uint32_t, 256> MakeEdcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value >> 1) ^ ((value & 1) ? 0xD8018001u : 0);
        table[i] = value;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kEdcTable = MakeEdcTable();

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1; alpha is 2.
struct GaloisField {
    std::array<uint8_t, 512> exp{};
    std::array<uint8_t, 256> log{};
    constexpr GaloisField() {
        uint32_t value = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = uint8_t(value);
            log[value] = uint8_t(i);
            value <<= 1;
            if (value & 0x100) value ^= 0x11D;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
    }
    constexpr uint8_t Multiply(uint8_t a, uint8_t b) const {
        return (a == 0 || b == 0) ? 0 : exp[log[a] + log[b]];
    }
    constexpr uint8_t Divide(uint8_t a, uint8_t b) const {
        return a == 0 ? 0 : exp[log[a] + 255 - log[b]];
    }
    constexpr uint8_t Power(int n) const { return exp[n % 255]; }
};
constexpr GaloisField kField;

// One codeword of n bytes whose last two are parity: the parity makes both the plain sum
// and the sum weighted by alpha^(n-1-i) of the whole codeword zero. `at(i)` gives the
// address of byte i of the codeword.
template <typename Address>
void WriteParityPair(uint8_t* sector, size_t n, Address at) {
    uint8_t sum = 0, weighted = 0;
    for (size_t i = 0; i < n - 2; ++i) {
        const uint8_t byte = sector[at(i)];
        sum ^= byte;
        weighted ^= kField.Multiply(byte, kField.Power(int(n - 1 - i)));
    }
    // p0 (weight alpha) + p1 = sum and alpha p0 + p1 = weighted.
    const uint8_t p0 = kField.Divide(sum ^ weighted, kField.Power(1) ^ 1);
    sector[at(n - 2)] = p0;
    sector[at(n - 1)] = sum ^ p0;
}

uint8_t Bcd(uint32_t value) { return uint8_t((value / 10) << 4 | (value % 10)); }

void WriteEdc(uint8_t* sector, size_t from, size_t to) {
    const uint32_t edc = Edc(sector + from, to - from);
    for (int i = 0; i < 4; ++i) sector[to + i] = uint8_t(edc >> (8 * i));
}

}  // namespace

uint32_t Edc(const uint8_t* data, size_t size) {
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ kEdcTable[(crc ^ data[i]) & 0xFF];
    return crc;
}

void WriteHeader(uint8_t* sector, uint32_t lba, uint8_t mode) {
    sector[0] = 0;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0;
    const uint32_t fad = lba + kFadOfLba0;
    sector[12] = Bcd(fad / (75 * 60));
    sector[13] = Bcd(fad / 75 % 60);
    sector[14] = Bcd(fad % 75);
    sector[15] = mode;
}

void WriteEcc(uint8_t* sector) {
    for (size_t plane = 0; plane < 2; ++plane) {
        // Byte i of plane word w lies at 12 + 2w + plane.
        const auto byteOfWord = [plane](size_t word) { return kHeaderOffset + 2 * word + plane; };
        for (size_t column = 0; column < kPlaneColumns; ++column) {
            WriteParityPair(sector, kPDataRows + 2, [&](size_t row) {
                return byteOfWord(row * kPlaneColumns + column);
            });
        }
        for (size_t diagonal = 0; diagonal < kQDiagonals; ++diagonal) {
            WriteParityPair(sector, kPlaneColumns + 2, [&](size_t k) {
                if (k < kPlaneColumns) return byteOfWord((44 * k + 43 * diagonal) % kQSpan);
                return byteOfWord(kQSpan + diagonal + (k - kPlaneColumns) * kQDiagonals);
            });
        }
    }
    static_assert(kHeaderOffset + 2 * kPlaneColumns * kPDataRows == kPParityOffset);
    static_assert(kHeaderOffset + 2 * kQSpan == kQParityOffset);
}

void WriteMode1Sector(uint8_t* sector, uint32_t lba, const uint8_t* userData) {
    WriteHeader(sector, lba, 1);
    std::memcpy(sector + kMode1DataOffset, userData, kUserDataSize);
    WriteEdc(sector, 0, kMode1DataOffset + kUserDataSize);
    std::memset(sector + 2068, 0, 8);
    WriteEcc(sector);
}

void WriteMode2Form1Sector(uint8_t* sector, uint32_t lba, const Subheader& subheader,
                           const uint8_t* userData) {
    WriteHeader(sector, lba, 2);
    const uint8_t bytes[4] = {subheader.fileNumber, subheader.channel, subheader.submode,
                              subheader.codingInfo};
    std::memcpy(sector + 16, bytes, 4);
    std::memcpy(sector + 20, bytes, 4);
    std::memcpy(sector + kMode2Form1DataOffset, userData, kUserDataSize);
    WriteEdc(sector, 16, kMode2Form1DataOffset + kUserDataSize);
    // The parity of a Mode 2 sector does not cover its address: the header counts as zero.
    uint8_t header[4];
    std::memcpy(header, sector + kHeaderOffset, 4);
    std::memset(sector + kHeaderOffset, 0, 4);
    WriteEcc(sector);
    std::memcpy(sector + kHeaderOffset, header, 4);
}

}  // namespace raw_sector
