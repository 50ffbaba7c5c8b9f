#pragma once

#include <cstddef>
#include <cstdint>

// Raw 2,352-byte CD-ROM sectors as a disc holds them: the sync pattern, the header with the
// sector's address, the user data and the error detection and correction bytes. Used to
// build disc images from the 2,048-byte sectors of an ISO 9660 image.
//
// Mode 1 layout                         Mode 2 Form 1 layout
//   0-11     sync 00 FF x10 00            0-11     sync
//   12-15    header: minute, second,      12-15    header (mode byte 2)
//            frame (BCD), mode byte 1     16-23    subheader, its 4 bytes twice
//   16-2063  user data, 2,048 bytes       24-2071  user data, 2,048 bytes
//   2064-67  EDC of bytes 0-2063          2072-75  EDC of bytes 16-2071
//   2068-75  zero                         2076-2351 ECC, as in Mode 1, computed with the
//   2076-2247 P parity (172 bytes)                 header taken as zero
//   2248-2351 Q parity (104 bytes)
namespace raw_sector {

constexpr size_t kRawSize = 2352;
constexpr size_t kUserDataSize = 2048;
constexpr size_t kMode1DataOffset = 16;
constexpr size_t kMode2Form1DataOffset = 24;
// Sector addresses start at FAD 150 (two seconds of lead-in) for LBA 0.
constexpr uint32_t kFadOfLba0 = 150;

// The 4 subheader bytes of a Mode 2 sector.
struct Subheader {
    uint8_t fileNumber = 0;
    uint8_t channel = 0;
    uint8_t submode = 0x08;  // data
    uint8_t codingInfo = 0;
};

// CRC-32 of the sector's error detection code (polynomial x^32 + x^31 + x^16 + x^15 + x^4 +
// x^3 + x + 1, bits taken least significant first, starting from 0). Stored little-endian.
uint32_t Edc(const uint8_t* data, size_t size);

// Writes the sync pattern and the header of the sector at `lba` with the given mode byte.
void WriteHeader(uint8_t* sector, uint32_t lba, uint8_t mode);

// Writes the P and Q parity bytes (2076-2351) from bytes 12-2075 as they stand.
void WriteEcc(uint8_t* sector);

// Whole sectors: `userData` is 2,048 bytes, `sector` receives 2,352.
void WriteMode1Sector(uint8_t* sector, uint32_t lba, const uint8_t* userData);
void WriteMode2Form1Sector(uint8_t* sector, uint32_t lba, const Subheader& subheader,
                           const uint8_t* userData);

}  // namespace raw_sector
