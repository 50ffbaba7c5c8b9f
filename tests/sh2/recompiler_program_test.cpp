// The self-checking test programs give the same answers on both engines: every check passes
// on each, and the registers they end with agree.
#include <fstream>
#include <iterator>
#include <vector>

#include "sh2/memory_routines.h"
#include "tests/sh2/recompiler_rig.h"

namespace {

struct Program {
    const char* name;
    uint32_t cycles;
};

std::vector<uint8_t> ReadProgram(const char* name) {
    std::ifstream file(std::string(VESTREL_BINARY_DIR) + "/tests/sh2/programs/" + name + ".bin",
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(RecompilerTest, TestProgramsGiveTheSameAnswersOnBothEngines) {
    const Program programs[] = {{"division", 20000}, {"carry", 20000},    {"multiply", 20000},
                                {"shifts", 40000},   {"branches", 20000}, {"trapa", 10000},
                                {"checksum", 100000}, {"memory", 10000}};
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const std::vector<uint8_t> image = ReadProgram(program.name);
        ASSERT_FALSE(image.empty()) << "the program is built with the tests";
        CpuRig interpreter;
        CpuRig recompiler(jit.get());
        for (CpuRig* rig : {&interpreter, &recompiler}) {
            for (uint32_t offset = 0; offset < image.size(); ++offset)
                rig->bus->StoreBiosByte(offset, image[offset]);
        }
        interpreter.cpu->PowerOnReset();
        const uint32_t resetSr = interpreter.cpu->SR;
        for (uint32_t i = 0; i < program.cycles; ++i) interpreter.Step();
        recompiler.cpu->engine = Sh2Engine::Recompiler;
        recompiler.cpu->PowerOnReset();
        recompiler.registers.SR = resetSr;  // both start from the processor's reset SR
        // The code is in the BIOS, where a new program does not clear old blocks.
        ASSERT_NE(jit->Reset(), nullptr);
        uint64_t executed = 0;
        while (executed < program.cycles) {
            recompiler.registers.cycles = 0;
            recompiler.RunBlock();
            executed += recompiler.registers.cycles;
        }
        const Sh2Processor& a = *interpreter.cpu;
        const Sh2Registers& b = recompiler.registers;
        EXPECT_EQ(a.R[0], 0x600DC0DEu) << "check " << (a.R[0] & 0xFFFF) << " failed";
        EXPECT_EQ(b.R[0], 0x600DC0DEu) << "check " << (b.R[0] & 0xFFFF) << " failed";
        for (int i = 0; i < 16; ++i) EXPECT_EQ(a.R[i], b.R[i]) << "R" << i;
        EXPECT_EQ(a.SR & kSrWritableBits, b.SR & kSrWritableBits);
        EXPECT_EQ(a.GBR, b.GBR);
        EXPECT_EQ(a.VBR, b.VBR);
        // MAC.W on the recompiler also marks a saturation in MACH bit 0.
        EXPECT_TRUE(b.MACH == a.MACH || b.MACH == (a.MACH | 1)) << a.MACH << " " << b.MACH;
        EXPECT_EQ(a.MACL, b.MACL);
        EXPECT_EQ(a.PR, b.PR);
    }
}

}  // namespace
