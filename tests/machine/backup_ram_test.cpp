#include "machine/memory/backup_ram.h"

#include "tests/file_shapes.h"
#include "tests/platform/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class BackupRamTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("vestrel-bkram-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<uint8_t> FileBytes(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path folder;
};

TEST_F(BackupRamTest, FreshFilesHoldTheFormattedContents) {
    struct Case { const char* name; size_t size; } cases[] = {
        {"BKRAM1.BIN", BackupRam::kFileSize}, {"BKRAM2.BIN", CartridgeRam::kFileSize}};
    { BackupRam internal((folder / "BKRAM1.BIN").string()); }
    { CartridgeRam cartridge((folder / "BKRAM2.BIN").string()); }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = FileBytes(c.name);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 'B');
        EXPECT_EQ(bytes[30], 0xFF);
        EXPECT_EQ(bytes[31], 't');
        EXPECT_EQ(bytes[127], 't');
        EXPECT_EQ(bytes[128], 0xFF);
        EXPECT_EQ(bytes[129], 0x00);
        EXPECT_EQ(bytes[c.size - 2], 0xFF);
        EXPECT_EQ(bytes[c.size - 1], 0x00);
    }
}

TEST_F(BackupRamTest, AccessesGoStraightToTheFile) {
    BackupRam ram((folder / "BKRAM1.BIN").string());
    EXPECT_EQ(ram.Read(0x00180001, 0), 0x42u);
    EXPECT_EQ(ram.Read(0x00180000, 1), 0xFF42u);
    EXPECT_EQ(ram.Read(0x00180000, 2), 0xFF42FF61u);
    ram.Write(0x00180003, 0x5A, 0);
    EXPECT_EQ(ram.Read(0x00180003, 0), 0x5Au);
    ram.Flush();
    EXPECT_EQ(FileBytes("BKRAM1.BIN")[3], 0x5A);
}

TEST_F(BackupRamTest, ReadsPastTheEndGiveAllOnesAndWritesExtendTheFile) {
    BackupRam ram((folder / "BKRAM1.BIN").string());
    EXPECT_EQ(ram.Read(0x0018FFFF, 1), 0xFFFFFFFFu);  // second byte beyond the end
    EXPECT_EQ(ram.Read(0x00190000, 2), 0xFFFFFFFFu);
    ram.Write(0x001A0000, 0x77, 0);
    ram.Flush();
    EXPECT_EQ(FileBytes("BKRAM1.BIN").size(), 0x20001u);
}

// A write past the end of a short file grows it; the bytes between its old end and the
// write read 0xFF before and after it, and from the next start too. (Only the byte counts: a
// read past the end is all ones in its upper bits as well.)
TEST_F(BackupRamTest, AGrownGapKeepsWhatItRead) {
    struct Case { size_t oldSize; uint32_t address; int size; uint32_t value; size_t grownSize; };
    const Case cases[] = {
        {0, 0x00180200, 1, 0x1234, 0x202},
        {1, 0x00180200, 1, 0x1234, 0x202},
        {1, 0x00180201, 0, 0x56, 0x202},
        {100, 0x00180200, 2, 0x89ABCDEF, 0x204},
        {1, 0x00180001, 1, 0x1234, 3},  // no gap: the write starts at the end
    };
    const auto bytesBefore = [](BackupRam& ram, uint32_t address) {
        std::vector<uint32_t> bytes;
        for (uint32_t at = 0x00180000; at < address; ++at) bytes.push_back(ram.Read(at, 0) & 0xFF);
        return bytes;
    };
    const std::string path = (folder / "BKRAM1.BIN").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldSize) + " bytes, a write at " + std::to_string(c.address & 0xFFFF));
        const std::string old(c.oldSize, 'k');
        { std::ofstream(path, std::ios::binary) << old; }
        std::vector<uint32_t> before;
        {
            BackupRam ram(path);
            before = bytesBefore(ram, c.address);
            ram.Write(c.address, c.value, c.size);
            EXPECT_EQ(bytesBefore(ram, c.address), before);
        }
        const std::vector<uint8_t> bytes = FileBytes("BKRAM1.BIN");
        ASSERT_EQ(bytes.size(), c.grownSize);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(c.oldSize)), old);
        BackupRam next(path);
        EXPECT_EQ(bytesBefore(next, c.address), before);
        const uint32_t mask = c.size == 2 ? 0xFFFFFFFFu : c.size == 1 ? 0xFFFFu : 0xFFu;
        EXPECT_EQ(next.Read(c.address, c.size), c.value & mask);
    }
}

TEST_F(BackupRamTest, ExistingFileIsNeverReinitialised) {
    { std::ofstream(folder / "BKRAM1.BIN", std::ios::binary) << "abc"; }
    BackupRam ram((folder / "BKRAM1.BIN").string());
    EXPECT_EQ(ram.Read(0x00180000, 0), uint32_t('a'));
    EXPECT_EQ(FileBytes("BKRAM1.BIN").size(), 3u);
}

TEST_F(BackupRamTest, CartridgeAnswersItsIdAndIgnoresAddressesBeyondItsMemory) {
    CartridgeRam ram((folder / "BKRAM2.BIN").string());
    for (int size : {0, 1, 2}) EXPECT_EQ(ram.Read(0x04FFFFFF, size), 0x21u) << size;
    EXPECT_EQ(ram.Read(0x04100000, 0), 0u);
    ram.Write(0x00100000, 0x12, 0);
    ram.Flush();
    EXPECT_EQ(FileBytes("BKRAM2.BIN").size(), CartridgeRam::kFileSize);
    EXPECT_EQ(ram.Read(0x04000001, 0), 0x42u);
}

TEST_F(BackupRamTest, WithoutAFileReadsAreZeroAndWritesVanish) {
    BackupRam ram((folder / "missing" / "BKRAM1.BIN").string());
    EXPECT_FALSE(ram.HasFile());
    ram.Write(0x00180000, 0x12345678, 2);
    EXPECT_EQ(ram.Read(0x00180000, 2), 0u);
}

// A file that cannot be opened for update, or a folder in its place, is never replaced by a
// freshly formatted one: it keeps its bytes, and the memory runs without it and says why.
TEST_F(BackupRamTest, AnUnusableFileIsReportedAndLeftAsItIs) {
    const std::string path = (folder / "BKRAM1.BIN").string();
    struct Case { const char* name; mode_t mode; } cases[] = {
        {"write-only", 0222}, {"read-only", 0444}, {"unreadable", 0000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(path, std::ios::binary) << "saved game"; }
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, [&] {
            BackupRam ram(path);
            ram.Write(0x00180000, 0x12, 0);
            ram.Flush();
            return !ram.HasFile() && ram.Error().find(path) != std::string::npos;
        }));
        ::chmod(path.c_str(), 0600);
        std::vector<uint8_t> bytes = FileBytes("BKRAM1.BIN");
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "saved game");
    }
    fs::remove(path);
    fs::create_directory(path);
    BackupRam ram(path);
    EXPECT_FALSE(ram.HasFile());
    EXPECT_EQ(ram.Error(), path + " is a folder; it is left as it is and the backup memory runs without it");
    EXPECT_TRUE(fs::is_directory(path));
}

// A link that leads to nothing stays a link for either memory: no fresh file is made in its
// place or at its target, and the memory says why it runs without one.
TEST_F(BackupRamTest, ALinkToNothingIsReportedAndLeftAsItIs) {
    const std::function<std::unique_ptr<FileBackedRam>(const std::string&)> makers[] = {
        [](const std::string& path) { return std::make_unique<BackupRam>(path); },
        [](const std::string& path) { return std::make_unique<CartridgeRam>(path); },
    };
    for (const char* name : {"BKRAM1.BIN", "BKRAM2.BIN"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        fs::create_symlink("gone.bin", path);
        std::unique_ptr<FileBackedRam> ram = makers[name[5] - '1'](path);
        EXPECT_FALSE(ram->HasFile());
        EXPECT_EQ(ram->Error(), path + " is a link to a missing file; it is left as it is and the backup memory "
                                       "runs without it");
        ram->Flush();
        ram.reset();
        EXPECT_EQ(fs::read_symlink(path), "gone.bin");
        EXPECT_FALSE(fs::exists(folder / "gone.bin"));
    }
}

// On a full disk the fresh file cannot be written whole: no short file is left to pass for a
// save, and the next start creates it.
TEST_F(BackupRamTest, AFreshFileThatDoesNotFitLeavesNoFile) {
    const std::string path = (folder / "BKRAM2.BIN").string();
    EXPECT_TRUE(InChildProcess(65536, false, [&] {
        CartridgeRam ram(path);
        return !ram.HasFile() && ram.Error().find("File too large") != std::string::npos;
    }));
    EXPECT_TRUE(fs::is_empty(folder));
    CartridgeRam ram(path);
    EXPECT_TRUE(ram.HasFile());
    EXPECT_EQ(FileBytes("BKRAM2.BIN").size(), CartridgeRam::kFileSize);
}

// A flush writes the bytes the program changed in place and leaves the rest of the file
// alone; a flush that fails keeps the bytes and writes them at the next one.
TEST_F(BackupRamTest, AFlushWritesTheChangedBytesInPlace) {
    const std::string path = (folder / "BKRAM1.BIN").string();
    { std::ofstream(path, std::ios::binary) << std::string(16, 'a'); }
    BackupRam ram(path);
    ram.Write(0x00180004, 0x4243, 1);
    ram.Write(0x00180002, 0x41, 0);
    EXPECT_EQ(ram.Read(0x00180002, 2), 0x41614243u);
    { std::fstream(path, std::ios::binary | std::ios::in | std::ios::out).seekp(10) << 'z'; }
    ram.Flush();
    std::vector<uint8_t> bytes = FileBytes("BKRAM1.BIN");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "aaAaBCaaaazaaaaa");
}

}  // namespace
