#pragma once

#include "machine/saturn_machine.h"
#include "machine/config/start_up.h"
#include "platform/message_box.h"
#include "tests/platform/temp_folder.h"
#include "tests/sh2/sh2_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Big-endian SH-2 words and longs for a BIOS image built by a test.
class BiosImage {
public:
    BiosImage& Long(uint32_t offset, uint32_t value) {
        Grow(offset + 4);
        for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (24 - 8 * i));
        return *this;
    }
    BiosImage& Word(uint32_t offset, uint16_t value) {
        Grow(offset + 2);
        bytes[offset] = uint8_t(value >> 8);
        bytes[offset + 1] = uint8_t(value);
        return *this;
    }
    // The reset vectors and, at 0x100, the loop "bra ." with a NOP in its delay slot: each
    // block of the recompiler and each two steps of the interpreter run the same two words.
    static BiosImage Spinning() {
        BiosImage image;
        image.Long(0, 0x00000100).Long(4, 0x06004000).Word(0x100, 0xAFFE).Word(0x102, 0x0009);
        return image;
    }
    std::string Text() const { return std::string(bytes.begin(), bytes.end()); }

    std::vector<uint8_t> bytes;

private:
    void Grow(size_t size) {
        if (bytes.size() < size) bytes.resize(size);
    }
};

// Reset vectors to 0x400 (stack 0x06004000), and every SCU vector (0x40-0x5F) to a handler
// at 0x300 that counts in R7; the program goes at 0x400.
inline BiosImage CountingVectorsImage() {
    BiosImage image;
    image.Long(0, 0x400).Long(4, 0x06004000);
    for (uint32_t vector = 0x40; vector < 0x60; ++vector) image.Long(vector * 4, 0x300);
    image.Word(0x300, enc::AddImmediate(1, 7)).Word(0x302, enc::Rte()).Word(0x304, enc::Nop());
    return image;
}

// A file read whole (an image the build made); empty when it cannot be read.
inline std::string ReadImage(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A machine whose clock always reads 1 January 2024, so that two runs of one program get the
// same status results.
class FixedClockMachine : public SaturnMachine {
public:
    using SaturnMachine::SaturnMachine;

    std::tm LocalTime() override {
        std::tm time{};
        time.tm_year = 2024 - 1900;
        time.tm_mday = 1;
        return time;
    }
};

// A machine in folders of its own: a Windows folder and a current folder with BASE.INI
// (user folder profiles\saturn, disc image DISC.BIN) and BIOS.BIN. Message boxes are recorded.
class MachineTest : public ::testing::Test {
protected:
    MachineTest() {
        SetMessageBoxHandler([this](std::string_view text, std::string_view caption) {
            shown.push_back(std::string(caption) + "|" + std::string(text));
        });
        // The image drive holds an empty image: a disc without tracks.
        WriteFile(current / "BASE.INI",
                  "[BASEINFO]\nAREA=1\nUSERDIR=profiles\\saturn\nDISK1IMG=DISC.BIN\nDISK1TOC=DISC.TOC\n");
        WriteFile(current / "DISC.BIN", "");
    }
    ~MachineTest() override {
        machine.reset();
        SetMessageBoxHandler(nullptr);
    }

    void WriteBios(const BiosImage& image) { WriteFile(current / "BIOS.BIN", image.Text()); }

    // Start-up as the program runs it: the machine reads BASE.INI as it is built.
    template <typename Machine = SaturnMachine>
    Machine& Construct(const SpeedSwitches& switches = {}) {
        auto built = std::make_unique<Machine>("BIOS.BIN", switches);
        Machine& reference = *built;
        machine = std::move(built);
        return reference;
    }

    template <typename Machine = SaturnMachine>
    Machine& PoweredOn(int runMode = 1, const SpeedSwitches& switches = {}) {
        Machine& built = Construct<Machine>(switches);
        EXPECT_EQ(built.PowerOn(runMode, true), 0);
        return built;
    }

    uint32_t ReadLong(uint32_t address) { return machine->bus->Read(address, kSizeLong); }
    void WriteByte(uint32_t address, uint32_t value) { machine->bus->Write(address, value, kSizeByte); }
    void WriteLong(uint32_t address, uint32_t value) { machine->bus->Write(address, value, kSizeLong); }

    TempFolder windows;
    TempFolder current;
    ScopedVariable windowsFolder{"VESTREL_WINDIR", windows.path.c_str()};
    ScopedCurrentFolder currentFolder{current.path};
    std::vector<std::string> shown;
    std::unique_ptr<SaturnMachine> machine;
};
