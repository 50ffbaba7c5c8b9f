#include "machine/saturn_machine.h"

#include "machine/config/start_up.h"
#include "platform/thread.h"
#include "sh2/memory_routines.h"
#include "tests/machine/machine_rig.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using SaturnMachineTest = MachineTest;

TEST_F(SaturnMachineTest, PowerOnBuildsTheComponentsInOrderAndTheDestructorDeletesThemInOrder) {
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = Construct();
    std::string events;
    built.lifecycleLog = [&events](std::string_view event) { (events += event) += ' '; };
    ASSERT_EQ(built.PowerOn(1, true), 0);
    EXPECT_EQ(events,
              "+SystemBus +Master +Slave +Smpc +Scu +Vdp1 +Vdp2 +Video +Scsp +SoundCpu +CartridgeRam +WorkRamLow +Minit "
              "+Sinit +BackupRam +CdBlock +BlockCache ");
    events.clear();
    machine.reset();
    EXPECT_EQ(events,
              "-SystemBus -Master -Slave -Smpc -Video -Vdp1 -Vdp2 -WorkRamLow -Minit -Sinit -SoundCpu -CdBlock -CartridgeRam "
              "-BackupRam -Settings -Scu -Scsp -BlockCache ");
}

TEST_F(SaturnMachineTest, PowerOnWiresTheComponentsAndResetsBothEnginesFromTheBios) {
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = PoweredOn(1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(built.runMode, 1);
    EXPECT_EQ(built.master->name, "Master");
    EXPECT_FALSE(built.master->isSlave);
    EXPECT_EQ(built.slave->name, "Slave");
    EXPECT_TRUE(built.slave->isSlave);
    EXPECT_EQ(built.debugger.debugCpu, built.master.get());
    EXPECT_EQ(built.master->recompiler, built.recompiler.get());
    EXPECT_EQ(built.slave->recompiler, built.recompiler.get());
    EXPECT_EQ(built.master->PC, 0x00000100u);
    EXPECT_EQ(built.master->R[15], 0x06004000u);
    EXPECT_EQ(built.master->SR, 0u);  // the recompiled engine's power-on; the interpreter's is 0x0F
    EXPECT_EQ(built.master->engine, Sh2Engine::Recompiler);
    EXPECT_FALSE(built.IsSlaveEnabled());
    EXPECT_EQ(built.soundCpu->chip, built.scsp.get());
    EXPECT_EQ(built.scsp->Cpu, built.soundCpu.get());
    EXPECT_TRUE(built.scsp->SoundRequest.IsConnectedTo(built.scu.get()));
    EXPECT_EQ(built.soundCpu->Enabled, 0);
    EXPECT_EQ(built.workRamLow->size, 0x100000u);
    EXPECT_EQ(built.minit->size, 4u);
    EXPECT_EQ(built.sinit->size, 4u);
    EXPECT_EQ(built.driveLetter, 'C');  // the first run's USER.INI names no drive
    // The SMPC, SCU and memory pages reach their devices.
    EXPECT_EQ(ReadLong(0x25FE00A0), 0xBFFFu);  // IMS after reset
    EXPECT_EQ(built.bus->Read(0x0010005F, kSizeByte), 0xF0u);  // OREG31 after reset
    WriteLong(0x00200010, 0xCAFEF00D);
    EXPECT_EQ(ReadLong(0x00200010), 0xCAFEF00Du);
    EXPECT_EQ(ListTree(windows.path), "profiles\nprofiles/saturn\nprofiles/saturn/BKRAM1.BIN\n"
                                      "profiles/saturn/BKRAM2.BIN\nprofiles/saturn/SMEM.BIN\n"
                                      "profiles/saturn/USER.INI\n");
    EXPECT_EQ(std::filesystem::file_size(windows / "profiles/saturn/BKRAM1.BIN"), 65536u);
    EXPECT_EQ(std::filesystem::file_size(windows / "profiles/saturn/BKRAM2.BIN"), 1048576u);
}

TEST_F(SaturnMachineTest, BiosFilesOfEverySize) {
    struct Case {
        const char* name;
        size_t size;
    };
    for (const Case& c : {Case{"empty", 0}, Case{"short", 6}, Case{"exact", 0x80000}, Case{"too long", 0x80100}}) {
        BiosImage image;
        image.bytes.assign(c.size, 0x11);
        if (c.size >= 8) image.Long(0, 0x00000200).Long(4, 0x06002000);
        if (c.size > 0x80000) image.Long(0x80000, 0xDEADBEEF);
        WriteBios(image);
        SaturnMachine& built = PoweredOn(1);
        // A file shorter than the vectors leaves them 0; one past the image is cut there.
        EXPECT_EQ(built.master->PC, c.size >= 8 ? 0x200u : c.size == 6 ? 0x11111111u : 0u) << c.name;
        EXPECT_EQ(built.bus->Read(0x0007FFFF, kSizeByte), c.size >= 0x80000 ? 0x11u : 0u) << c.name;
        EXPECT_EQ(ReadLong(0x00080000), 0u) << c.name;
        machine.reset();
    }
}

TEST_F(SaturnMachineTest, WithoutTheBiosPowerOnFailsWithItsMessage) {
    SaturnMachine& built = Construct();
    EXPECT_EQ(built.PowerOn(1, true), -1);
    EXPECT_EQ(shown, std::vector<std::string>{"ERROR|BIOSの読み込みに失敗しました。"});
    EXPECT_NE(built.backupRam, nullptr);  // built before the BIOS is read, deleted with the machine
    EXPECT_EQ(built.recompiler->store, nullptr);
    machine.reset();
}

// Where the system gives no memory for the recompiler's code, power-on stops with the reason
// and runs nothing; the saves stay as they were, and the next machine powers on with them.
TEST_F(SaturnMachineTest, WithoutTheBlockCachePowerOnFailsWithItsMessageAndKeepsTheSaves) {
    std::filesystem::create_directories(windows / "profiles/saturn");
    const std::string saves(65536, '\x5A'), smem("\x11\x22\x33\x44", 4);
    WriteFile(windows / "profiles/saturn/BKRAM1.BIN", saves);
    WriteFile(windows / "profiles/saturn/SMEM.BIN", smem);
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = Construct();
    built.recompiler->mapMemory = [](size_t, int, int) {
        errno = ENOMEM;
        return MAP_FAILED;
    };
    EXPECT_EQ(built.PowerOn(1, true), -1);
    EXPECT_EQ(shown, std::vector<std::string>{"ERROR|The recompiler's block cache could not be created: "
                                              "cannot map the block cache: Cannot allocate memory"});
    EXPECT_EQ(built.recompiler->store, nullptr);
    EXPECT_EQ(built.blockRunner, nullptr);
    machine.reset();
    EXPECT_EQ(ReadFile(windows / "profiles/saturn/BKRAM1.BIN"), saves);
    EXPECT_EQ(ReadFile(windows / "profiles/saturn/SMEM.BIN"), smem);
    shown.clear();
    SaturnMachine& next = PoweredOn(1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(next.backupRam->Read(0x00180001, 0), 0x5Au);
    EXPECT_EQ(next.RunFrame(), 0);
}

// The recompiler's memory is its block cache and its work RAM high lookup: without either,
// power-on for the recompiler fails with the reason; the interpreter, which uses neither,
// powers on and runs.
TEST_F(SaturnMachineTest, WithoutTheRecompilersMemoryOnlyTheRecompilerRefusesPowerOn) {
    constexpr auto kRefused = [](size_t, int, int) {
        errno = ENOMEM;
        return MAP_FAILED;
    };
    const struct {
        bool isLookupMapped;  // else neither the lookup nor the cache
        int runMode;
        std::string box;  // none: powered on
    } cases[] = {
        {true, 1, "ERROR|The recompiler's block cache could not be created: cannot map the block cache: "
                  "Cannot allocate memory"},
        {false, 1, "ERROR|The recompiler's block cache could not be created: cannot map the work RAM high "
                   "lookup: Cannot allocate memory"},
        {true, 0, ""},
        {false, 0, ""},
    };
    WriteBios(BiosImage::Spinning());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "lookup mapped " << c.isLookupMapped << ", run mode " << c.runMode);
        shown.clear();
        SaturnMachine& built = Construct();
        // Made again as the machine's constructor makes it, where the system gives no memory.
        if (!c.isLookupMapped) built.recompiler = std::make_unique<Sh2Recompiler>(built.switches.translation, kRefused);
        built.recompiler->mapMemory = kRefused;
        EXPECT_EQ(built.PowerOn(c.runMode, true), c.box.empty() ? 0 : -1);
        EXPECT_EQ(shown, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(built.recompiler->store, nullptr);
        if (c.box.empty()) {
            EXPECT_EQ(built.RunFrameInterpreted(), 0);
            EXPECT_GT(built.MasterInstructions(), 0u);
        }
        machine.reset();
    }
}

TEST_F(SaturnMachineTest, WithoutUserDirPowerOnFailsWithItsMessageAndWritesNothing) {
    WriteFile(current / "BASE.INI", "[BASEINFO]\nAREA=4\n");
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = Construct();
    EXPECT_EQ(built.PowerOn(1, true), -1);
    EXPECT_EQ(shown, std::vector<std::string>{std::string("ERROR|") + kUserFolderFailureText});
    EXPECT_EQ(built.bus, nullptr);
    EXPECT_EQ(built.scsp, nullptr);
    machine.reset();
    EXPECT_EQ(ListTree(windows.path), "");
}

// The CD reader thread cannot be created (the image drive's audio feeder can): power-on
// stops with the reader's box and the CD block's, and the user folder's saves and settings
// are left byte for byte when the machine goes.
TEST_F(SaturnMachineTest, WithoutTheCdReaderThreadPowerOnFailsWithItsMessagesAndLosesNoSave) {
    WriteBios(BiosImage::Spinning());
    PoweredOn(1);
    WriteByte(0x00180003, 0x5A);
    machine->FlushBackupFiles();
    machine.reset();
    const std::string user = windows / "profiles/saturn";
    std::map<std::string, std::string> saved;
    for (const auto& entry : std::filesystem::directory_iterator(user))
        saved[entry.path().filename().string()] = ReadFile(entry.path().string());
    ASSERT_TRUE(saved.contains("BKRAM1.BIN") && saved.contains("USER.INI")) << ListTree(user);
    ASSERT_EQ(saved["BKRAM1.BIN"][3], 0x5A);

    shown.clear();
    SaturnMachine& built = Construct();
    FailThreadStartAfter(1);
    EXPECT_EQ(built.PowerOn(1, true), -1);
    FailThreadStartAfter(-1);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "Error|Error to Create Thread",
                         "|CD-ROMライブラリの初期化に失敗しました。\r\n設定が正しいかどうか確認してください"}));
    EXPECT_EQ(built.recompiler->store, nullptr);  // nothing after the CD block was built
    machine.reset();
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(user))
        after[entry.path().filename().string()] = ReadFile(entry.path().string());
    EXPECT_EQ(after, saved);
}

TEST_F(SaturnMachineTest, ExistingUserFilesAreUsedAsTheyAreAndSettingsReachTheComponents) {
    std::filesystem::create_directories(windows / "profiles/saturn");
    WriteFile(windows / "profiles/saturn/USER.INI",
              "[msg]\nsmpc=TRUE\nscu=TRUE\n[SMPC]\nP2Enable=TRUE\n[CD]\nDriveLetter=E\n");
    WriteFile(windows / "profiles/saturn/Bkram1.bin", "saved");
    WriteFile(windows / "profiles/saturn/smem.bin", std::string("\x01\x02\x03\x04", 4));
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = PoweredOn(1);
    built.SetAreaCode(4);
    EXPECT_EQ(built.backupRam->Read(0x00180000, 0), uint32_t('s'));
    EXPECT_EQ(built.smpc->batteryBytes[3], 0x04);
    EXPECT_EQ(built.smpc->areaCode, 4u);
    EXPECT_TRUE(built.smpc->pad2Present);
    EXPECT_TRUE(built.smpc->timeSetFlag);
    EXPECT_TRUE(built.smpc->logEnabled);
    EXPECT_TRUE(built.scu->logEnabled);
    EXPECT_EQ(built.driveLetter, 'E');
    machine.reset();
    EXPECT_EQ(ReadFile(windows / "profiles/saturn/Bkram1.bin"), "saved");
    EXPECT_FALSE(std::filesystem::exists(windows / "profiles/saturn/BKRAM1.BIN"));
    EXPECT_FALSE(std::filesystem::exists(windows / "profiles/saturn/SMEM.BIN"));
}

TEST_F(SaturnMachineTest, FlushingPutsEverySaveInItsFile) {
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = PoweredOn(1);
    WriteByte(0x00180003, 0x5A);
    built.cartridgeRam->Write(0x00000010, 0x1234, 1);
    built.FlushBackupFiles();
    std::string internal = ReadFile(windows / "profiles/saturn/BKRAM1.BIN");
    std::string cartridge = ReadFile(windows / "profiles/saturn/BKRAM2.BIN");
    EXPECT_EQ(internal[3], 0x5A);
    EXPECT_EQ(cartridge.substr(0x10, 2), "\x12\x34");
}

// Each CPU has one list, which its engine's rule keeps, and a clear empties both.
TEST_F(SaturnMachineTest, InterruptRequestsGoToTheListOfTheirCpuByTheRuleOfTheRunMode) {
    WriteBios(BiosImage::Spinning());
    for (int runMode : {0, 1}) {
        SaturnMachine& built = PoweredOn(runMode);
        built.RequestMasterInterrupt(0x41, 1);
        built.RequestMasterInterrupt(0x40, 15);
        built.slave->captureInterrupt(0x64, 10);  // the slave timer's path
        const PendingInterruptList& master = built.master->pendingList;
        const PendingInterruptList& slave = built.slave->pendingList;
        ASSERT_EQ(master.Count(), 2u) << runMode;
        EXPECT_EQ(slave.Count(), 1u) << runMode;
        // The recompiled engine sorts at once and mirrors the first level; the interpreter
        // sorts at its test.
        EXPECT_EQ(master.First().Vector(), runMode == 1 ? 0x40 : 0x41) << runMode;
        EXPECT_EQ(built.master->pending, runMode == 1 ? 240u : 0u) << runMode;
        built.ClearPendingInterrupts();
        EXPECT_TRUE(master.IsEmpty()) << runMode;
        EXPECT_TRUE(slave.IsEmpty()) << runMode;
        EXPECT_EQ(built.master->pending, 0u) << runMode;
        machine.reset();
    }
}

TEST_F(SaturnMachineTest, SlaveStartResetsTheSlaveFromTheMasterVectorsLevelWithTheMaster) {
    BiosImage image = BiosImage::Spinning();
    image.Long(0x250, 0x00000300);
    WriteBios(image);
    for (int runMode : {0, 1}) {
        SaturnMachine& built = PoweredOn(runMode);
        built.master->cycles = 1234;
        built.slave->slaveInitialStack = 0x06002000;
        WriteByte(0x0010001F, 0x02);  // SSHON
        EXPECT_TRUE(built.IsSlaveEnabled()) << runMode;
        EXPECT_EQ(built.slave->PC, 0x300u) << runMode;
        EXPECT_EQ(built.slave->VBR, 0x06000400u) << runMode;
        EXPECT_EQ(built.slave->R[15], 0x06002000u) << runMode;
        EXPECT_EQ(built.slave->cycles, 1234u) << runMode;
        WriteByte(0x0010001F, 0x03);  // SSHOFF
        EXPECT_FALSE(built.IsSlaveEnabled()) << runMode;
        machine.reset();
    }
}

TEST_F(SaturnMachineTest, ClockChangeRetimesResetsTheScuAndRaisesTheNmi) {
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = PoweredOn(1);
    built.StartSlave();
    built.RequestMasterInterrupt(0x47, 8);
    WriteLong(0x25FE00A0, 0x1234);  // IMS
    WriteByte(0x0010001F, 0x0E);    // CKCHG352
    EXPECT_EQ(built.ClockHz(), 28636400);
    EXPECT_EQ(built.Schedule().frameBudget, 190909);
    EXPECT_EQ(built.Schedule().stepsLeft, 190909);
    EXPECT_EQ(built.Schedule().vblankCycles, 163220u);
    EXPECT_EQ(built.Schedule().vblankCountdown, -1);
    EXPECT_FLOAT_EQ(built.vdp2->hcntScale, 1.02325583f);
    EXPECT_FALSE(built.IsSlaveEnabled());
    EXPECT_EQ(built.scu->IMS, 0xBFFFu);
    // The older request was cleared; only the NMI waits.
    ASSERT_EQ(built.master->pendingList.Count(), 1u);
    EXPECT_EQ(built.master->pendingList.First().Vector(), 11);
    EXPECT_EQ(built.master->pendingList.First().Level(), 31);
    WriteByte(0x0010001F, 0x0F);  // CKCHG320
    EXPECT_EQ(built.Schedule().frameBudget, 179160);
}

TEST_F(SaturnMachineTest, TheVdp1IsOnTheBusEndsItsPlotsThroughTheScuAndResetsAtAClockChange) {
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = PoweredOn(1);
    EXPECT_EQ(ReadLong(0x25C00000), 0xFFFFFFFFu);
    WriteLong(0x25C00000, 0x80000000);  // an end command at VRAM 0
    WriteLong(0x25C80000, 0x12345678);  // frame memory
    EXPECT_EQ(ReadLong(0x05C80000), 0x12345678u);
    EXPECT_EQ(built.vdp1->ReadVram(0, kSizeWord), 0x8000u);

    built.bus->Write(0x25D00004, 1, kSizeWord);  // PTMR: plot now, with no front end
    EXPECT_EQ(built.scu->InterruptStatus() & (1u << kScuSpriteEnd), 1u << kScuSpriteEnd);
    EXPECT_EQ(built.bus->Read(0x25D00010, kSizeWord), 2u);  // EDSR

    WriteByte(0x0010001F, 0x0E);  // CKCHG352
    EXPECT_EQ(ReadLong(0x25C00000), 0xFFFFFFFFu);
    EXPECT_EQ(built.vdp1->EDSR, 0);
}

TEST_F(SaturnMachineTest, LoadProgramFileCopiesThroughTheBusAndStartsTheMaster) {
    BiosImage image = BiosImage::Spinning();
    WriteBios(image);
    SaturnMachine& built = PoweredOn(1);
    WriteFile(current / "program.bin", "\x12\x34\x56\x78\x9A");
    built.slave->PC = 0x12345678;

    EXPECT_FALSE(built.LoadProgramFile(0x06004000, "", true));
    EXPECT_FALSE(built.LoadProgramFile(0x06004000, current / "missing.bin", true));
    ASSERT_TRUE(built.LoadProgramFile(0x06004000, current / "program.bin", false));
    EXPECT_EQ(ReadLong(0x06004000), 0x12345678u);
    EXPECT_EQ(built.master->PC, 0x100u);  // not started

    ASSERT_TRUE(built.LoadProgramFile(0x06004000, current / "program.bin", true));
    EXPECT_EQ(built.master->PC, 0x06004000u);
    EXPECT_EQ(built.master->SR, 0u);
    EXPECT_EQ(built.master->VBR, 0x06000000u);
    EXPECT_EQ(built.master->R[15], 0x06004000u);
    // Every other register starts from 0, whatever the program left.
    built.master->R[3] = built.master->GBR = built.master->PR = built.master->MACL = 0x12345678;
    ASSERT_TRUE(built.LoadProgramFile(0x06004000, current / "program.bin", true));
    EXPECT_EQ(built.master->R[3], 0u);
    EXPECT_EQ(built.master->GBR, 0u);
    EXPECT_EQ(built.master->PR, 0u);
    EXPECT_EQ(built.master->MACL, 0u);
    EXPECT_EQ(built.slave->PC, 0x100u);  // reset from the power-on vectors
    EXPECT_TRUE(built.slave->isSlave);
    EXPECT_EQ(built.programEntry, 0x06004000u);
    EXPECT_FALSE(built.IsInBreak());  // the CD block delivers to the program
    // Work RAM low takes a program too; nothing else does, and a refusal says why.
    ASSERT_TRUE(built.LoadProgramFile(0x002FFFFB, current / "program.bin", false));
    EXPECT_EQ(built.bus->Read(0x002FFFFF, kSizeByte), 0x9Au);
    std::string error;
    EXPECT_FALSE(built.LoadProgramFile(0x00000100, current / "program.bin", false, &error));
    EXPECT_EQ(error, current / "program.bin" + " (5 bytes) would start at 0x00000100, outside work RAM low "
                                               "(0x00200000-0x002FFFFF) and high (0x06000000-0x060FFFFF)");
    EXPECT_EQ(ReadLong(0x00000100), 0xAFFE0009u);
    EXPECT_FALSE(built.LoadProgramFile(0x002FFFFC, current / "program.bin", false, &error));
    EXPECT_EQ(error, current / "program.bin" + " holds 5 bytes, but work RAM low holds only 4 bytes from "
                                               "0x002FFFFC to its end at 0x002FFFFF");
    EXPECT_FALSE(built.LoadProgramFile(0x06004000, "", false, &error));
    EXPECT_EQ(error, "no program file was named");
    EXPECT_EQ(built.programEntry, 0x06004000u);  // a program only loaded is not run
}

TEST_F(SaturnMachineTest, BreakSetsTheDebuggerFlags) {
    SaturnMachine& built = Construct();
    built.debugger.dumpHistory = false;
    EXPECT_TRUE(built.Break());
    EXPECT_TRUE(built.debugger.breakRequested);
    EXPECT_TRUE(built.debugger.dumpHistory);
}

// Every port of the bus and every other kind of page, stored to as the SH-2's memory routines
// store: a store that can move the frame's schedule (to the chips' registers, the sound chip,
// the CD block, the inter-CPU words, the on-chip modules, empty space) cuts the running batch
// and ends the running block's chain (deadline 0); a store into a memory does neither.
TEST_F(SaturnMachineTest, StoresThatCanMoveTheScheduleCutTheBatchAndEndTheChain) {
    WriteBios(BiosImage::Spinning());
    SaturnMachine& built = PoweredOn(1);
    struct Case {
        const char* what;
        uint32_t address;
        int size;
        uint32_t value;
        bool movesSchedule;
    } cases[] = {
        {"SMPC IREG0", 0x20100001, kSizeByte, 0, true},
        {"backup RAM", 0x00180001, kSizeByte, 0x5A, false},
        {"cartridge", 0x04000001, kSizeByte, 0x5A, false},
        {"CD block HIRQ", 0x25890008, kSizeWord, 0xFFFF, true},
        {"sound RAM", 0x25A00000, kSizeLong, 0, true},
        {"sound chip registers", 0x25B00400, kSizeWord, 0, true},
        {"VDP1 VRAM", 0x25C00000, kSizeLong, 0x80000000, false},
        {"VDP1 frame memory", 0x25C80000, kSizeLong, 0, false},
        {"VDP1 TVMR", 0x25D00000, kSizeWord, 0, true},
        {"VDP2 VRAM", 0x25E00000, kSizeLong, 0, false},
        {"VDP2 colour RAM", 0x25F00000, kSizeWord, 0, true},
        {"VDP2 EXTEN", 0x25F80002, kSizeWord, 0, true},
        {"SCU T0C", 0x25FE0090, kSizeLong, 0, true},
        {"work RAM low", 0x00200000, kSizeLong, 0, false},
        {"work RAM high", 0x06000000, kSizeLong, 0, false},
        {"work RAM high's last bytes", 0x060FFFFF, kSizeByte, 0, false},
        {"cache RAM", 0xC0000000, kSizeLong, 0, false},
        {"BIOS", 0x00000100, kSizeWord, 0, false},
        {"read-only copy of work RAM high", 0x05900000, kSizeLong, 0, false},
        {"MINIT", 0x01000000, kSizeWord, 0, true},
        {"SINIT", 0x01800000, kSizeWord, 0, true},
        {"free-running timer TIER", 0xFFFFFE10, kSizeByte, 0x01, true},
        {"division unit DVSR", 0xFFFFFF00, kSizeLong, 1, true},
        {"on-chip memory", 0xFFFFF010, kSizeByte, 0, true},
        {"A-bus CS0, nothing there", 0x02000000, kSizeLong, 0, true},
        {"A-bus dummy", 0x05000000, kSizeLong, 0, true},
        {"unmapped", 0x00080000, kSizeLong, 0, true},
        {"past the mirrors", 0x40000000, kSizeLong, 0, true},
    };
    Sh2Processor& cpu = *built.master;
    // The machine hears the bus's line: it moves the running batch's schedule. The cases then
    // count what the bus raises.
    ASSERT_TRUE(built.bus->scheduleMayMove.IsConnectedTo(&built));
    built.bus->scheduleMayMove();
    EXPECT_TRUE(built.Schedule().IsMoved());
    int raised = 0;
    built.bus->scheduleMayMove.Connect([](void* count) { ++*static_cast<int*>(count); }, &raised);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SystemBus::StoreMovesSchedule(c.address), c.movesSchedule);
        raised = 0;
        cpu.chain.deadline = 1000;
        if (c.size == kSizeLong) Sh2WriteLong(c.address, c.value, &cpu);
        else if (c.size == kSizeWord) Sh2WriteWord(c.address, c.value, &cpu);
        else Sh2WriteByte(c.address, c.value, &cpu);
        EXPECT_EQ(raised != 0, c.movesSchedule);
        EXPECT_EQ(cpu.chain.deadline == 0, c.movesSchedule);
    }
    // Each port of the bus table is among the cases, with the flag its row gives.
    for (const BusPortRow& row : kBusPorts) {
        SCOPED_TRACE(int(row.port));
        bool isCovered = false;
        for (const Case& c : cases)
            isCovered = isCovered || (RegionKindOf(c.address) == row.pages && c.movesSchedule == row.movesSchedule);
        EXPECT_TRUE(isCovered);
    }
}

}  // namespace
