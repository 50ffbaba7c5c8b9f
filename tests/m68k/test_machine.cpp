/*
 * Sets up a core with its own 64 KB of memory and the region lists through which it fetches, reads
 * and writes. Accesses to the device range reach handlers that get the machine back from the
 * region's context pointer, note the PC and the remaining count, log the access and call the
 * test's hook if there is one. Tests write a program, set the state, run the core and then inspect
 * context, memory or log. SetState also reinstalls the lists, so changes to them belong before it.
 */
#include "tests/m68k/test_machine.h"

namespace {

int SizeBytes(int index) { return 1 << index; }

// The device regions' context is their machine.
TestMachine& MachineOf(void* machine) { return *static_cast<TestMachine*>(machine); }

// The handler's arguments carry no access size, so each size gets its own instantiation. The entry
// is logged after the hook, whose result it holds; during the hook the log does not contain this
// read yet.
template <int Index>
uint32_t DeviceRead(void* context, uint32_t address) {
    TestMachine& machine = MachineOf(context);
    TestMachine::DeviceAccess access{TestMachine::Access::Read, SizeBytes(Index), address, 0,
                                     machine.cpu.GetPC(), 0};
    // The count is taken before the hook runs, so a hook that changes it does not alter the logged
    // value.
    M68kContext state;
    machine.cpu.GetContext(&state);
    access.remaining = state.CyclesRemaining;
    access.data = machine.onDeviceRead ? machine.onDeviceRead(access) : 0;
    machine.deviceLog.push_back(access);
    return access.data;
}

// Unlike a read, a write is logged before its hook, which therefore finds its own access at the
// end of the log.
template <int Index>
void DeviceWrite(void* context, uint32_t address, uint32_t data) {
    TestMachine& machine = MachineOf(context);
    TestMachine::DeviceAccess access{TestMachine::Access::Write, SizeBytes(Index), address, data,
                                     machine.cpu.GetPC(), 0};
    M68kContext state;
    machine.cpu.GetContext(&state);
    access.remaining = state.CyclesRemaining;
    machine.deviceLog.push_back(access);
    if (machine.onDeviceWrite)
        machine.onDeviceWrite(access);
}

constexpr M68kReadHandler kReads[] = {DeviceRead<0>, DeviceRead<1>, DeviceRead<2>};
constexpr M68kWriteHandler kWrites[] = {DeviceWrite<0>, DeviceWrite<1>, DeviceWrite<2>};

}  // namespace

// The 4 spare bytes keep an access that starts near the end inside the buffer: a long at 0xFFFE
// reaches 0x10001.
TestMachine::TestMachine() : memory_(kMemorySize + 4, 0) {
    M68kCore::Init();
    uintptr_t host = reinterpret_cast<uintptr_t>(memory_.data());
    programRegions = {{0, kMemorySize - 1, intptr_t(host)}, {kM68kRegionListEnd, kM68kRegionListEnd, 0}};
    for (int i = 0; i < 3; ++i) {
        // The entries hold this and the address of memory_, so they are good only while the
        // machine stays in place and its memory is not reallocated.
        readRegions[i] = {{kDeviceFirst, kDeviceLast, 0, kReads[i], this},
                          {0, kMemorySize - 1, host, nullptr},
                          {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr}};
        writeRegions[i] = {{kDeviceFirst, kDeviceLast, 0, kWrites[i], this},
                           {0, kMemorySize - 1, host, nullptr},
                           {kM68kRegionListEnd, kM68kRegionListEnd, 0, nullptr}};
    }
    InstallLists();
}

TestMachine::~TestMachine() = default;

// The core gets pointers to the vectors' elements. Assigning to a vector or growing it can move
// them, so call this or SetState afterwards.
void TestMachine::InstallLists() {
    const M68kDataRegion* const reads[3] = {readRegions[0].data(), readRegions[1].data(), readRegions[2].data()};
    const M68kDataRegion* const writes[3] = {writeRegions[0].data(), writeRegions[1].data(), writeRegions[2].data()};
    cpu.SetMemoryMap(programRegions.data(), reads, writes);
}

void TestMachine::SetWord(uint32_t address, uint32_t value) {
    uint16_t word = uint16_t(value);
    std::memcpy(&memory_[address], &word, 2);
}

uint32_t TestMachine::Word(uint32_t address) const {
    uint16_t word;
    std::memcpy(&word, &memory_[address], 2);
    return word;
}

// The high word goes first, each word in host order; a single 4-byte copy would swap the halves on
// a little-endian host. SetWord drops the upper bits of the second value.
void TestMachine::SetLong(uint32_t address, uint32_t value) {
    SetWord(address, value >> 16);
    SetWord(address + 2, value);
}

uint32_t TestMachine::Long(uint32_t address) const { return Word(address) << 16 | Word(address + 2); }

void TestMachine::Program(uint32_t address, std::initializer_list<uint16_t> words) {
    for (uint16_t word : words) {
        SetWord(address, word);
        address += 2;
    }
}

void TestMachine::Fill(uint32_t first, uint32_t end, uint16_t word) {
    for (uint32_t address = first; address < end; address += 2)
        SetWord(address, word);
}

// Vectors 0 and 1 are left alone because they hold the reset stack and PC. Vector 31, for example,
// is the long at 0x7C and points to 0x107C.
void TestMachine::FillVectors() {
    for (uint32_t vector = 2; vector < 256; ++vector) {
        SetLong(4 * vector, HandlerOf(vector));
        Program(HandlerOf(vector), {0x4E71, 0x4E71});
    }
}

// The order matters: the zeroed context clears what earlier runs left, the lists are installed
// after it, and reading the context back keeps them through the final SetContext.
void TestMachine::SetState(uint32_t pc, uint32_t sr, uint32_t supervisorStack, uint32_t userStack) {
    M68kContext context{};
    cpu.SetContext(&context);
    InstallLists();
    cpu.GetContext(&context);
    bool supervisor = sr & 0x2000;
    context.A[7] = supervisor ? supervisorStack : userStack;
    context.InactiveSP = supervisor ? userStack : supervisorStack;
    context.SR = sr;
    context.PC = pc;
    cpu.SetContext(&context);
}

M68kContext TestMachine::Context() const {
    M68kContext context;
    cpu.GetContext(&context);
    return context;
}

// The whole context is written back, so a change made directly on the core inside the callback
// would be overwritten.
void TestMachine::Update(const std::function<void(M68kContext&)>& change) {
    M68kContext context = Context();
    change(context);
    cpu.SetContext(&context);
}
