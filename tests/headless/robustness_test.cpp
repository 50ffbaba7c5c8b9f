// Random boot images and random register traffic on both engines, a few frames each: every
// frame must end, and nothing may crash or draw a sanitizer report (run in the sanitizer
// build too). Seeds are fixed, so a failure repeats; VESTREL_ROBUSTNESS_SEEDS runs more.

#include "tools/headless/headless_session.h"
#include "tests/platform/temp_folder.h"
#include "tests/xorshift.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr int kFrames = 6;
constexpr int kWritesPerFrame = 64;

// A BIOS image of random words with the reset vectors pointing into it and at a stack in
// work RAM high, so the master starts at once in random code.
std::string RandomBios(XorShift32& random) {
    std::string bios(0x4000, '\0');
    for (char& byte : bios) byte = char(random());
    const uint8_t vectors[] = {0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x40, 0x00};
    std::copy(std::begin(vectors), std::end(vectors), bios.begin());
    return bios;
}

// A write to a random register of the SCU, the SMPC or the master's on-chip modules.
void RandomRegisterWrite(SaturnMachine& machine, XorShift32& random) {
    const uint32_t value = random();
    const int size = int(random() % 3);
    switch (random() % 3) {
    case 0: machine.bus->Write(0x25FE0000 + (random() % 0xD0 & ~3u), value, kSizeLong); break;
    case 1: machine.bus->Write(0x20100001 + 2 * (random() % 0x40), value & 0xFF, kSizeByte); break;
    default: machine.master->Write(0xFFFFFE00 + (random() % 0x200 & ~uint32_t((1 << size) - 1)), value, size); break;
    }
}

TEST(Robustness, RandomBootImagesAndRegisterTrafficEndEveryFrame) {
    int seeds = 6;
    if (const char* more = std::getenv("VESTREL_ROBUSTNESS_SEEDS")) seeds = std::max(1, std::atoi(more));
    TempFolder folder;
    for (int seed = 1; seed <= seeds; ++seed) {
        for (HeadlessSession::Engine engine : {HeadlessSession::Engine::Recompiler, HeadlessSession::Engine::Interpreter}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " engine " << int(engine));
            XorShift32 random{uint32_t(seed) * 0x9E3779B9u};
            WriteFile(folder / "BIOS.BIN", RandomBios(random));
            HeadlessSession session;
            std::string error;
            ASSERT_TRUE(session.PowerOn(folder / "BIOS.BIN", engine, error)) << error;
            for (int frame = 0; frame < kFrames; ++frame) {
                for (int write = 0; write < kWritesPerFrame; ++write) RandomRegisterWrite(session.Machine(), random);
                ASSERT_TRUE(session.RunFrame()) << "frame " << frame;
            }
        }
    }
}

}  // namespace
