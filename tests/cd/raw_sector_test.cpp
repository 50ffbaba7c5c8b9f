#include "cd/raw_sector.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Sector = std::array<uint8_t, raw_sector::kRawSize>;

// GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1, written out bit by bit so it does not share the
// tables of the code under test.
uint8_t Multiply(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (b & 1) product ^= a;
        const bool carry = a & 0x80;
        a = uint8_t(a << 1);
        if (carry) a ^= 0x1D;
        b >>= 1;
    }
    return product;
}

// Both syndromes of a codeword: the plain sum and the sum weighted alpha^(n-1-i).
std::pair<uint8_t, uint8_t> Syndromes(const std::vector<uint8_t>& codeword) {
    uint8_t plain = 0, weighted = 0;
    for (uint8_t byte : codeword) {
        plain ^= byte;
        weighted = uint8_t(Multiply(weighted, 2) ^ byte);  // Horner: the last byte weighs 1
    }
    return {plain, weighted};
}

// Every P column and Q diagonal of both byte planes of a sector, as codewords, read
// straight from the sector layout: P columns of 26 words at a stride of 43, Q diagonals of
// 43 words stepping 44 words (modulo the 1,118 words of data and P) and their two parity
// words 1118 + d and 1144 + d.
std::vector<std::vector<uint8_t>> Codewords(const Sector& sector, bool withHeader) {
    std::vector<uint8_t> bytes(sector.begin() + 12, sector.end());
    if (!withHeader) std::fill(bytes.begin(), bytes.begin() + 4, 0);
    std::vector<std::vector<uint8_t>> codewords;
    for (int plane = 0; plane < 2; ++plane) {
        const auto word = [&](int w) { return bytes[2 * w + plane]; };
        for (int column = 0; column < 43; ++column) {
            std::vector<uint8_t> p;
            for (int row = 0; row < 26; ++row) p.push_back(word(row * 43 + column));
            codewords.push_back(p);
        }
        for (int diagonal = 0; diagonal < 26; ++diagonal) {
            std::vector<uint8_t> q;
            for (int k = 0; k < 43; ++k) q.push_back(word((44 * k + 43 * diagonal) % 1118));
            q.push_back(word(1118 + diagonal));
            q.push_back(word(1144 + diagonal));
            codewords.push_back(q);
        }
    }
    return codewords;
}

std::array<uint8_t, 2048> PatternData(uint32_t seed) {
    std::array<uint8_t, 2048> data;
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t((i * 131 + seed * 7 + (i >> 5)) ^ seed);
    return data;
}

uint32_t StoredEdc(const Sector& sector, size_t at) {
    return uint32_t(sector[at]) | uint32_t(sector[at + 1]) << 8 | uint32_t(sector[at + 2]) << 16 |
           uint32_t(sector[at + 3]) << 24;
}

TEST(RawSector, EdcIsTheReflectedCrcOfItsPolynomial) {
    // Bits are taken least significant first, so a lone 0x80 leaves the polynomial itself,
    // reflected.
    const uint8_t high = 0x80;
    EXPECT_EQ(raw_sector::Edc(&high, 1), 0xD8018001u);
    EXPECT_EQ(raw_sector::Edc(nullptr, 0), 0u);
    // The CRC of a message followed by its own CRC (little-endian) is 0.
    std::vector<uint8_t> message = {'v', 'e', 's', 't', 'r', 'e', 'l'};
    const uint32_t crc = raw_sector::Edc(message.data(), message.size());
    for (int i = 0; i < 4; ++i) message.push_back(uint8_t(crc >> (8 * i)));
    EXPECT_EQ(raw_sector::Edc(message.data(), message.size()), 0u);
}

TEST(RawSector, Mode1SectorLayout) {
    Sector sector{};
    const auto data = PatternData(3);
    // LBA 4,350 is FAD 4,500: exactly one minute.
    raw_sector::WriteMode1Sector(sector.data(), 4350, data.data());
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_TRUE(std::equal(sync, sync + 12, sector.begin()));
    EXPECT_EQ(sector[12], 0x01);
    EXPECT_EQ(sector[13], 0x00);
    EXPECT_EQ(sector[14], 0x00);
    EXPECT_EQ(sector[15], 0x01);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), sector.begin() + 16));
    EXPECT_EQ(StoredEdc(sector, 2064), raw_sector::Edc(sector.data(), 2064));
    for (size_t i = 2068; i < 2076; ++i) EXPECT_EQ(sector[i], 0) << i;
}

TEST(RawSector, HeaderAddressesInBcd) {
    struct Case {
        uint32_t lba;
        uint8_t minute, second, frame;
    };
    const Case cases[] = {
        {0, 0x00, 0x02, 0x00},        // FAD 150
        {74, 0x00, 0x02, 0x74},       // the last frame of a second
        {75, 0x00, 0x03, 0x00},
        {449849, 0x99, 0x59, 0x74},   // FAD 449,999
    };
    for (const Case& c : cases) {
        Sector sector{};
        raw_sector::WriteHeader(sector.data(), c.lba, 2);
        EXPECT_EQ(sector[12], c.minute) << c.lba;
        EXPECT_EQ(sector[13], c.second) << c.lba;
        EXPECT_EQ(sector[14], c.frame) << c.lba;
        EXPECT_EQ(sector[15], 2) << c.lba;
    }
}

TEST(RawSector, ParityMakesEveryCodewordsSyndromesZero) {
    for (uint32_t lba : {0u, 16u, 123456u}) {
        Sector mode1{}, mode2{};
        const auto data = PatternData(lba);
        raw_sector::WriteMode1Sector(mode1.data(), lba, data.data());
        raw_sector::WriteMode2Form1Sector(mode2.data(), lba, {2, 1, 0x08, 0}, data.data());
        for (const auto& codeword : Codewords(mode1, true)) {
            EXPECT_EQ(Syndromes(codeword), std::make_pair(uint8_t(0), uint8_t(0))) << lba;
        }
        // The parity of a Mode 2 sector is computed as if its header were zero.
        for (const auto& codeword : Codewords(mode2, false)) {
            EXPECT_EQ(Syndromes(codeword), std::make_pair(uint8_t(0), uint8_t(0))) << lba;
        }
    }
}

TEST(RawSector, ParityDetectsAChangedDataByte) {
    Sector sector{};
    const auto data = PatternData(9);
    raw_sector::WriteMode1Sector(sector.data(), 77, data.data());
    sector[1000] ^= 0x10;
    int failing = 0;
    for (const auto& codeword : Codewords(sector, true)) {
        if (Syndromes(codeword) != std::make_pair(uint8_t(0), uint8_t(0))) ++failing;
    }
    EXPECT_EQ(failing, 2);  // its P column and its Q diagonal
}

TEST(RawSector, Mode2Form1Layout) {
    Sector sector{};
    const auto data = PatternData(5);
    raw_sector::WriteMode2Form1Sector(sector.data(), 200, {7, 3, 0x89, 0x01}, data.data());
    EXPECT_EQ(sector[15], 2);
    const uint8_t subheader[8] = {7, 3, 0x89, 0x01, 7, 3, 0x89, 0x01};
    EXPECT_TRUE(std::equal(subheader, subheader + 8, sector.begin() + 16));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), sector.begin() + 24));
    EXPECT_EQ(StoredEdc(sector, 2072), raw_sector::Edc(sector.data() + 16, 2056));
    EXPECT_EQ(sector[12], 0x00);  // FAD 350 = 00:04:50
    EXPECT_EQ(sector[13], 0x04);
    EXPECT_EQ(sector[14], 0x50);
}

}  // namespace
