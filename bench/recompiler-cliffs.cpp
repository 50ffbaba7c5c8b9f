// recompiler-cliffs [--frames N] [--warm-up W] [--bios FILE]: programs that make a recompiler
// translate code again and again, beside an ordinary program, each on both engines in the same
// run, through the whole machine as vestrel-headless --load runs a program (the boot image,
// build/boot/vestrel-boot.bin by default, then the program started by LoadProgram). The table:
// a cycle of N distinct blocks of three instructions (ADD, BRA, its slot) for N from 1,000 to
// 100,000, on the master alone (in work RAM high) and on both CPUs (the slave's in work RAM
// low); the self-writing loop (a loop that stores its own first word back each pass, as it
// was), on the master and on both; a three-instruction loop in VDP2 VRAM on the master and in
// sound RAM on the slave; the master's walk through zeroed work RAM; and the checksum loop of
// sh2_loops.h as the ordinary program. W untimed frames (2 by default: the cycles' first
// pass) then N timed ones (10 by default). Printed per row: each engine's milliseconds a
// timed frame, the recompiler's time over the interpreter's (the goal: at most 1 on every
// row), the recompiler's translations a timed frame, the milliseconds of its warm-up frames
// and the bytes its code store holds at the end. Exit status 2 when the boot image cannot be
// run, 1 when a program could not be.
#include "bench/default_boot_image.h"
#include "bench/machine_loops.h"
#include "machine/saturn_machine.h"
#include "platform/files.h"
#include "tools/headless/command_line.h"
#include "tools/headless/headless_session.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace sh2_loops;

// Where the master's prologue lies (LoadProgram starts it there) and where the cycles lie.
constexpr uint32_t kPrologue = 0x06004000;
constexpr uint32_t kMasterCode = 0x06010000;  // work RAM high, room for 100,000 blocks
constexpr uint32_t kSlaveCode = 0x00200000;   // work RAM low, the same
constexpr uint32_t kVdp2Vram = 0x25E00000;
constexpr uint32_t kSoundRam = 0x25A00000;
constexpr uint32_t kZeroedRam = 0x06080000;

constexpr uint16_t MovWLoad(int m, int n) { return enc::TwoRegisters(0x6001, m, n); }
constexpr uint16_t MovWStore(int m, int n) { return enc::TwoRegisters(0x2001, m, n); }

// Words to write at an address.
struct Piece {
    uint32_t address;
    std::vector<uint16_t> words;
};

// R4 = `r4`, then on at `target`: MOV.L, MOV.L, JMP and its slot, then the two literals.
Piece Prologue(uint32_t at, uint32_t r4, uint32_t target) {
    return {at,
            {enc::MovLLoadPcRelative(1, 4), enc::MovLLoadPcRelative(2, 0), enc::Jmp(0), enc::Nop(),
             uint16_t(r4 >> 16), uint16_t(r4), uint16_t(target >> 16), uint16_t(target)}};
}

// `count` blocks 8 bytes apart from `base`: ADD #1,R1, BRA to the next, NOP; the last goes back
// to the first through a literal: MOV.L, JMP, ADD in its slot.
Piece Cycle(uint32_t base, uint32_t count) {
    Piece piece{base, {}};
    for (uint32_t i = 0; i + 1 < count; ++i)
        piece.words.insert(piece.words.end(), {enc::AddImmediate(1, 1), enc::Bra(1), enc::Nop(), enc::Nop()});
    piece.words.insert(piece.words.end(), {enc::MovLLoadPcRelative(1, 0), enc::Jmp(0), enc::AddImmediate(1, 1),
                                           enc::Nop(), uint16_t(base >> 16), uint16_t(base)});
    return piece;
}

// A loop at R4 that reads its first word and stores it back, counts in R1 and goes round.
Piece SelfWritingLoop(uint32_t at) {
    return {at, {MovWLoad(4, 0), MovWStore(0, 4), enc::AddImmediate(1, 1), enc::Bra(-5), enc::Nop()}};
}

// ADD #1,R1 and a BRA back to it.
Piece SmallLoop(uint32_t at) { return {at, {enc::AddImmediate(1, 1), enc::Bra(-3), enc::Nop()}}; }

struct Program {
    std::string name;
    std::vector<Piece> pieces;  // the master's prologue first
    uint32_t slaveEntry = 0;    // where the slave starts, 0 when it stays off
    const Workload* workload = nullptr;  // in place of the pieces: sh2_loops' program file
};

// The master runs from kPrologue into `master`; the slave, when `slave` is given, from its own
// prologue in work RAM low.
Program TwoCpus(std::string name, uint32_t masterR4, const Piece& master, const Piece* slave = nullptr,
                uint32_t slaveR4 = 0) {
    Program program{std::move(name), {Prologue(kPrologue, masterR4, master.address), master}};
    if (!slave) return program;
    constexpr uint32_t kSlavePrologue = kSlaveCode + 0xF0000;
    program.pieces.push_back(Prologue(kSlavePrologue, slaveR4, slave->address));
    program.pieces.push_back(*slave);
    program.slaveEntry = kSlavePrologue;
    return program;
}

std::vector<Program> Programs() {
    std::vector<Program> programs;
    programs.push_back({"ordinary: checksum loop", {}, 0, &kWorkloads[0]});
    for (uint32_t count : {1000u, 3100u, 10000u, 30000u, 100000u}) {
        const Piece master = Cycle(kMasterCode, count), slave = Cycle(kSlaveCode, count);
        programs.push_back(TwoCpus("cycle of " + std::to_string(count) + " blocks, master", 0, master));
        programs.push_back(TwoCpus("cycle of " + std::to_string(count) + " blocks, both", 0, master, &slave));
    }
    const Piece masterLoop = SelfWritingLoop(kMasterCode), slaveLoop = SelfWritingLoop(kSlaveCode);
    programs.push_back(TwoCpus("self-writing loop, master", kMasterCode, masterLoop));
    programs.push_back(TwoCpus("self-writing loop, both", kMasterCode, masterLoop, &slaveLoop, kSlaveCode));
    const Piece inVram = SmallLoop(kVdp2Vram), inSoundRam = SmallLoop(kSoundRam);
    programs.push_back(TwoCpus("loop in VDP2 VRAM, master", 0, inVram));
    programs.push_back(TwoCpus("VDP2 VRAM and sound RAM, both", 0, inVram, &inSoundRam));
    programs.push_back(TwoCpus("walk through zeroed RAM", 0, {kZeroedRam, {}}));
    return programs;
}

struct Run {
    bool isRun = false;
    std::string error;
    double warmUpSeconds = 0;
    double seconds = 0;  // of the timed frames
    uint64_t translations = 0;  // in the timed frames
    size_t storeUsed = 0;       // the recompiler's store's bytes in use at the end
};

Run RunProgram(const std::string& bios, const Program& program, HeadlessSession::Engine engine, int warmUp,
               int frames) {
    Run run;
    HeadlessSession session;
    if (!session.PowerOn(bios, engine, run.error)) return run;
    SaturnMachine& machine = session.Machine();
    if (program.workload) {
        if (!machine.LoadProgram(machine_loops::kStart, machine_loops::ProgramFile(*program.workload), true)) {
            run.error = "cannot load the program";
            return run;
        }
    } else {
        const Piece& prologue = program.pieces.front();
        std::vector<uint8_t> bytes;
        for (uint16_t word : prologue.words) bytes.insert(bytes.end(), {uint8_t(word >> 8), uint8_t(word)});
        if (!machine.LoadProgram(prologue.address, bytes, true)) {
            run.error = "cannot load the prologue";
            return run;
        }
        for (size_t i = 1; i < program.pieces.size(); ++i) {
            uint32_t address = program.pieces[i].address;
            for (uint16_t word : program.pieces[i].words) machine.bus->Write(address, word, kSizeWord), address += 2;
        }
        if (program.slaveEntry) {
            machine.bus->Write(machine.master->VBR + 0x250, program.slaveEntry, kSizeLong);
            machine.StartSlave();
        }
    }
    const Sh2Recompiler& recompiler = *machine.recompiler;
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < warmUp; ++frame) session.RunFrame();
    run.warmUpSeconds = SecondsSince(start);
    const uint64_t translations = recompiler.translations;
    start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < frames; ++frame) session.RunFrame();
    run.seconds = SecondsSince(start);
    run.translations = recompiler.translations - translations;
    run.storeUsed = recompiler.storeUsed;
    run.isRun = true;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 10, warmUp = 2;
    std::string bios = DefaultBootImage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        uint64_t count = 0;
        if (option == "--frames") frames = ParseNumber(argv[i + 1], 10, 100000, count) ? int(count) : 0;
        else if (option == "--warm-up") warmUp = ParseNumber(argv[i + 1], 10, 100000, count) ? int(count) : -1;
        else if (option == "--bios") bios = argv[i + 1];
        else frames = 0;
    }
    if (frames <= 0 || warmUp < 0 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: recompiler-cliffs [--frames N] [--warm-up W] [--bios FILE]\n");
        return 2;
    }
    if (KindOfFile(bios) != FileKind::Regular) {
        std::fprintf(stderr, "recompiler-cliffs: no boot image at %s\n", bios.c_str());
        return 2;
    }
    std::printf("boot image %s, %d warm-up and %d timed frames a row; ms a timed frame\n", bios.c_str(), warmUp,
                frames);
    std::printf("%-34s %12s %12s %8s %14s %15s %9s\n", "program", "interpreter", "recompiler", "rec/int",
                "translations/f", "rec. warm-up ms", "store MiB");
    bool isSound = true, isMet = true;
    for (const Program& program : Programs()) {
        const Run interpreter = RunProgram(bios, program, HeadlessSession::Engine::Interpreter, warmUp, frames);
        const Run recompiler = RunProgram(bios, program, HeadlessSession::Engine::Recompiler, warmUp, frames);
        if (!interpreter.isRun || !recompiler.isRun) {
            std::printf("%-34s not measured: %s\n", program.name.c_str(),
                        (interpreter.isRun ? recompiler.error : interpreter.error).c_str());
            if (!interpreter.isRun) return 2;
            isSound = false;
            continue;
        }
        const double ratio = recompiler.seconds / interpreter.seconds;
        isMet = isMet && ratio <= 1;
        std::printf("%-34s %12.2f %12.2f %8.2f %14.1f %15.1f %9.2f\n", program.name.c_str(),
                    1e3 * interpreter.seconds / frames, 1e3 * recompiler.seconds / frames, ratio,
                    double(recompiler.translations) / frames, 1e3 * recompiler.warmUpSeconds,
                    double(recompiler.storeUsed) / (1 << 20));
    }
    std::printf("goal: the recompiler at most as slow as the interpreter on every row: %s\n", isMet ? "met" : "NOT met");
    return isSound ? 0 : 1;
}
