#include "cd/iso9660.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using SectorBytes = std::vector<uint8_t>;

// Appends a directory record at `offset`; returns the offset after it.
size_t PutRecord(SectorBytes& sector, size_t offset, const std::string& name, uint32_t extent,
                 uint32_t size, uint8_t flags = 0) {
    const size_t length = (33 + name.size() + 1) & ~size_t(1);
    uint8_t* record = &sector[offset];
    record[0] = uint8_t(length);
    for (int i = 0; i < 4; ++i) {
        record[2 + i] = uint8_t(extent >> (8 * i));
        record[10 + i] = uint8_t(size >> (8 * i));
    }
    record[25] = flags;
    record[32] = uint8_t(name.size());
    std::memcpy(record + 33, name.data(), name.size());
    return offset + length;
}

// A disc of directory sectors kept by LBA, the others zero, that ends before `end`; the
// reader counts its reads.
struct Disc {
    std::map<uint32_t, SectorBytes> sectors;
    uint32_t end = 0xFFFFFFFF;
    int reads = 0;
    IsoSectorReader Reader() {
        return [this](uint32_t lba, uint8_t* out) {
            ++reads;
            const auto found = sectors.find(lba);
            if (found == sectors.end()) std::memset(out, 0, kIsoSectorSize);
            else std::memcpy(out, found->second.data(), kIsoSectorSize);
            return lba < end;
        };
    }
    SectorBytes& At(uint32_t lba) {
        sectors[lba].resize(kIsoSectorSize);
        return sectors[lba];
    }
};

std::vector<std::string> Names(const std::vector<CdDirectoryRecord>& records) {
    std::vector<std::string> names;
    for (const CdDirectoryRecord& record : records) names.push_back(record.Name);
    return names;
}

TEST(Iso9660, RecordsMustFitTheirSector) {
    SectorBytes sector(kIsoSectorSize);
    PutRecord(sector, 0, "FILE.TXT;1", 30, 5000, 0);
    const auto record = ParseDirectoryRecord(sector.data(), 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(std::string(record->Name), "FILE.TXT;1");
    EXPECT_EQ(record->Extent, 30u);
    EXPECT_EQ(record->DataLength, 5000u);

    struct Case {
        const char* name;
        size_t offset;
        uint8_t length;
        bool isRecord;
    };
    const Case cases[] = {
        {"zero length", 100, 0, false},
        {"shorter than the fixed part", 100, 33, false},
        {"past the sector's end", 2000, 60, false},
        {"ending at the sector's end", 2048 - 34, 34, true},
        {"offset past the sector", 2048, 34, false},
    };
    for (const Case& c : cases) {
        SectorBytes bytes(kIsoSectorSize + 64);
        bytes[c.offset] = c.length;
        EXPECT_EQ(ParseDirectoryRecord(bytes.data(), c.offset).has_value(), c.isRecord) << c.name;
    }
    // A name length beyond the record is cut to the record, and the name is terminated.
    SectorBytes bytes(kIsoSectorSize, 'x');
    bytes[0] = 40;
    bytes[32] = 255;
    const auto cut = ParseDirectoryRecord(bytes.data(), 0);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->NameLength, 7);
    EXPECT_EQ(std::string(cut->Name), "xxxxxxx");
}

TEST(Iso9660, DirectoryWalkFollowsItsSectors) {
    Disc disc;
    SectorBytes& first = disc.At(20);
    size_t at = PutRecord(first, 0, std::string(1, '\0'), 20, 3 * 2048, 2);
    at = PutRecord(first, at, std::string(1, '\1'), 19, 2048, 2);
    at = PutRecord(first, at, "A;1", 40, 10);
    PutRecord(first, at, "B;1", 41, 20);
    // The second sector is empty after a zero byte at its start; the third holds more.
    disc.At(21);
    PutRecord(disc.At(22), 0, "C;1", 42, 30);
    PutRecord(disc.At(23), 0, "NOT;1", 43, 1);  // past the directory's length
    const auto records = ReadDirectoryRecords(20, disc.Reader());
    EXPECT_EQ(Names(records), (std::vector<std::string>{"A;1", "B;1", "C;1"}));
    EXPECT_EQ(disc.reads, 3);
}

TEST(Iso9660, DirectoryWalkIsBounded) {
    Disc disc;
    // A directory that claims 4 GB reads at most the bounded number of sectors.
    PutRecord(disc.At(5), 0, std::string(1, '\0'), 5, 0xFFFFFFFF, 2);
    EXPECT_TRUE(ReadDirectoryRecords(5, disc.Reader()).empty());
    EXPECT_EQ(disc.reads, int(kIsoMaxDirectorySectors));
    // A first sector without a valid record is an empty directory.
    Disc garbage;
    garbage.At(5)[0] = 3;
    EXPECT_TRUE(ReadDirectoryRecords(5, garbage.Reader()).empty());
    EXPECT_EQ(garbage.reads, 1);
    // A disc that ends inside the directory: the walk keeps what it read and stops at the end.
    Disc shortDisc;
    const size_t parent = PutRecord(shortDisc.At(5), 0, std::string(1, '\0'), 5, 0xFFFFFFFF, 2);
    PutRecord(shortDisc.At(5), parent, std::string(1, '\1'), 4, 2048, 2);
    PutRecord(shortDisc.At(6), 0, "A;1", 40, 10);
    shortDisc.end = 7;
    EXPECT_EQ(Names(ReadDirectoryRecords(5, shortDisc.Reader())), (std::vector<std::string>{"A;1"}));
    EXPECT_EQ(shortDisc.reads, 3);
    // A first sector the disc does not give is an empty directory.
    shortDisc.end = 5;
    shortDisc.reads = 0;
    EXPECT_TRUE(ReadDirectoryRecords(5, shortDisc.Reader()).empty());
    EXPECT_EQ(shortDisc.reads, 1);
}

TEST(Iso9660, VolumeStructures) {
    SectorBytes descriptor(kIsoSectorSize);
    descriptor[140] = 0x13;
    descriptor[141] = 0x01;
    EXPECT_EQ(PathTableLocation(descriptor.data()), 0x113u);
    SectorBytes table(kIsoSectorSize);
    EXPECT_FALSE(RootExtentOfPathTable(table.data()));
    table[0] = 1;
    table[2] = 23;
    EXPECT_EQ(RootExtentOfPathTable(table.data()), 23u);
}

}  // namespace
