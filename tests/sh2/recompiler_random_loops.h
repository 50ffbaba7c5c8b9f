#pragma once

// The generators of the random loops (a loop of one block, a loop with branches inside, a
// loop that calls), the rig that runs them on the recompiler with the lines a frame loop
// connects, and what a case does besides its code: for the loop tests and the test of the
// generated code.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "sh2/division_unit.h"
#include "sh2/dma_controller.h"
#include "sh2/free_running_timer.h"
#include "sh2/instruction_table.h"
#include "sh2/loop_translator.h"
#include "sh2/watchdog.h"
#include "tests/sh2/recompiler_differential.h"
#include "tests/sh2/sh2_encoder.h"

inline constexpr uint32_t kLoopStart = 0x06004000;
inline constexpr uint32_t kCodeBytes = 0x80;
inline constexpr uint32_t kFarCode = kLoopStart + 0x200;  // a routine far past the loop's code
inline constexpr uint32_t kSinit = 0x01800000;  // a store there raises the master's input-capture line
inline constexpr uint32_t kOnChipStart = 0xFFFFFE00;

// What a case does besides its code: the deadline it starts with, how often and how far the
// CPU's deadline line moves it on, and the interrupts it raises.
struct Events {
    uint32_t deadline = 0;
    uint32_t moves = 0;
    uint32_t step = 0;
    uint32_t raiseAtCall = 0;  // the deadline call that raises an interrupt, 0 for none
    uint8_t vector = 0x40;
    uint8_t level = 0;  // of the interrupts raised; 0: none on a SINIT store either
};

// One CPU on the recompiler, with the lines a frame loop would connect.
struct RecompiledRig {
    explicit RecompiledRig(bool keepsLoops) : RecompiledRig(Sh2TranslationSwitches{.keepLoopsInRegisters = keepsLoops}) {}
    explicit RecompiledRig(const Sh2TranslationSwitches& switches) : jit(switches) {
        rig = std::make_unique<CpuRig>(&jit);
        rig->cpu->deadlineReached.Connect(
            [](void* self, bool& isMovedOn) { static_cast<RecompiledRig*>(self)->OnDeadline(isMovedOn); }, this);
        rig->bus->sinitWritten.Connect(
            [](void* self) { static_cast<RecompiledRig*>(self)->Raise(); }, this);
    }

    void Start(const Events& what) {
        events = what;
        calls.clear();
        rig->cpu->chain.deadline = what.deadline;
        // Every deadline reached goes to the line, as in a chain that hands the loop its events.
        rig->cpu->chain.eventsInChain = 1;
    }
    void OnDeadline(bool& isMovedOn) {
        Sh2Processor& cpu = *rig->cpu;
        calls.push_back(cpu.cycles);
        if (calls.size() == events.raiseAtCall) Raise();
        if (calls.size() > events.moves) return;
        cpu.chain.deadline = cpu.cycles + events.step;
        isMovedOn = true;
    }
    void Raise() {
        if (events.level) rig->cpu->QueueInterrupt(events.vector, events.level);
    }

    Sh2Recompiler jit;
    std::unique_ptr<CpuRig> rig;
    Events events;
    std::vector<uint32_t> calls;  // the count at each call of the deadline line
};


// The records a kept loop takes (and those of them that store nothing, those that touch no
// memory, and the system-register transfers among them), and the other straight-line ones.
struct LoopRecords {
    LoopRecords() {
        for (int record = 0; record < kSh2RecompilerOpcodeCount; ++record) {
            if (!IsStraightLineRecord(record)) continue;
            (Sh2InstructionOf(Sh2Op(record)).MayLoop() ? taken : other).push_back(record);
            if (!Sh2InstructionOf(Sh2Op(record)).MayLoop()) continue;
            if (!Sh2TemplateNeedsCycles(record)) unstored.push_back(record);
            if (!Sh2InstructionOf(Sh2Op(record)).HasAccess()) registers.push_back(record);
            if (gSh2Templates[record].kind == kSh2KindSystemTransfer) transfers.push_back(record);
            else if (!Sh2TemplateNeedsCycles(record)) slots.push_back(record);
        }
    }
    // `slots`: the plain ones that store nothing, which a loop's BF/S or BT/S may hold.
    std::vector<int> taken, other, unstored, transfers, registers, slots;
};

// A random loop: a body mostly of the records a kept loop takes (now and then another
// straight-line one, whose loop is translated as every block), then DT and BF, or a random
// instruction and BF or BT, back to the start; or BRA back, or BF/S or BT/S back (after DT or
// not), with a register instruction or a transfer in its slot. Now and then a body or a piece is made of system-register transfers
// only, so that its block has no plain instruction. With `mustBranchInside`, always a loop
// with branches inside.
inline std::vector<uint16_t> RandomLoop(std::mt19937& random, int& counter, bool& branchesInside,
                                 bool mustBranchInside = false) {
    static const LoopRecords records;
    const std::vector<int>& taken = records.taken;
    const std::vector<int>& other = records.other;
    const std::vector<int>& unstored = records.unstored;
    std::vector<uint16_t> code;
    branchesInside = mustBranchInside || random() % 3 == 0;
    if (branchesInside) {
        // Pieces of a few instructions, each followed by BF or BT (or BF/S or BT/S and a slot)
        // forward over the next one to three, or back to the piece's start after a DT; mostly
        // none that stores.
        const uint32_t pieces = 1 + random() % 4;
        for (uint32_t piece = 0; piece < pieces; ++piece) {
            const size_t pieceStart = code.size();
            const uint32_t instructions = random() % 4;
            const bool isTransfers = random() % 4 == 0;
            for (uint32_t i = 0; i < instructions; ++i) {
                const std::vector<int>& from = isTransfers ? records.transfers : random() % 16 ? unstored : taken;
                code.push_back(RandomWordOf(from[random() % from.size()], random));
            }
            const uint16_t branch = random() % 2 ? 0x8B00 : 0x8900;  // BF, BT
            if (random() % 3 == 0) {
                code.push_back(enc::Dt(int(random() % 16)));
                code.push_back(uint16_t(0x8B00 | ((int(pieceStart) - int(code.size()) - 2) & 0xFF)));
                continue;
            }
            const uint32_t over = 1 + random() % 3;
            // Now and then BF/S or BT/S, over as many past its slot.
            const bool isDelayed = random() % 3 == 0;
            code.push_back(uint16_t((isDelayed ? branch | 0x0400 : branch) | (isDelayed ? over : over - 1)));
            if (isDelayed) code.push_back(RandomWordOf(records.slots[random() % records.slots.size()], random));
            for (uint32_t i = 0; i < over; ++i)
                code.push_back(RandomWordOf(unstored[random() % unstored.size()], random));
        }
        counter = int(random() % 16);
        code.push_back(enc::Dt(counter));
        // BF back, or now and then BF/S back.
        const bool isDelayed = random() % 3 == 0;
        code.push_back(uint16_t((isDelayed ? 0x8F00 : 0x8B00) | ((-int(code.size()) - 2) & 0xFF)));
        if (isDelayed) code.push_back(RandomWordOf(records.slots[random() % records.slots.size()], random));
        return code;
    }
    const uint32_t body = 1 + random() % 10;
    const bool isTransfers = random() % 8 == 0;
    for (uint32_t i = 0; i < body; ++i) {
        const std::vector<int>& from = isTransfers ? records.transfers : random() % 16 ? taken : other;
        code.push_back(RandomWordOf(from[random() % from.size()], random));
    }
    if (random() % 4 == 0) {
        // BRA back, which never leaves: the deadlines end it. Its slot touches no memory (an
        // STS or LDS there holds every interrupt off).
        static constexpr Sh2Op kSlots[] = {Sh2Op::Nop, Sh2Op::Dt,  Sh2Op::Add,          Sh2Op::Mov,
                                           Sh2Op::Xor, Sh2Op::AddImmediate, Sh2Op::StsMacl, Sh2Op::LdsMacl};
        counter = -1;
        code.push_back(enc::Bra(-int(code.size()) - 2));
        code.push_back(RandomWordOf(int(kSlots[random() % std::size(kSlots)]), random));
        return code;
    }
    if (random() % 4 == 0) {
        // BF/S or BT/S back; a slot that sets T (DT here) leaves the loop to every block's
        // translation.
        static constexpr int kSlotRecords[] = {3, 10, 55, 73, 87, 140, 30, 43};
        const bool isCounted = !isTransfers && random() % 2;
        counter = isCounted ? int(random() % 16) : -1;
        if (isCounted) code.push_back(enc::Dt(counter));
        const uint16_t branch = isCounted || random() % 2 ? 0x8F00 : 0x8D00;  // BF/S, BT/S
        code.push_back(uint16_t(branch | ((-int(code.size()) - 2) & 0xFF)));
        code.push_back(RandomWordOf(kSlotRecords[random() % std::size(kSlotRecords)], random));
        return code;
    }
    const bool isCounted = !isTransfers && random() % 3 != 0;
    counter = isCounted ? int(random() % 16) : -1;
    if (isCounted) code.push_back(enc::Dt(counter));
    const uint16_t branch = isCounted || random() % 2 ? 0x8B00 : 0x8900;  // BF, BT
    const int displacement = -int(code.size()) - 2;
    code.push_back(uint16_t(branch | (displacement & 0xFF)));
    return code;
}

// With `isPlain`, for the interpreter too: nothing points at the on-chip registers (whose
// timers count as the interpreter steps), the loop's own code or the SINIT page.
inline Sh2Registers RandomLoopRegisters(std::mt19937& random, bool isPlain) {
    Sh2Registers state = RandomRegisters(random);
    if (isPlain) {
        for (uint32_t& r : state.R)
            if (r >= kOnChipStart) r &= 0x7FFFFFFF;
        return state;
    }
    // Now and then a pointer at the loop's own code, or at the SINIT page.
    if (random() % 4 == 0) state.R[random() % 16] = kLoopStart + 2 * (random() % 3);
    if (random() % 4 == 0) state.R[random() % 16] = kSinit;
    return state;
}

inline Events RandomEvents(std::mt19937& random) {
    Events events;
    events.deadline = 1 + random() % 400;
    if (random() % 2) {
        events.moves = random() % 4;
        events.step = 1 + random() % 100;
        events.raiseAtCall = random() % 3 ? 0 : 1 + random() % 4;
        events.level = uint8_t(random() % 3 ? 1 + random() % 15 : 0);
        events.vector = uint8_t(0x40 + random() % 16);
    }
    return events;
}

inline void StartRig(CpuRig& rig, const std::vector<uint16_t>& code, const std::vector<uint8_t>& data,
              const Sh2Registers& state) {
    // Every rig starts from the same RAM and MINIT and SINIT words, whatever earlier cases
    // stored outside the data window: the interpreter's rig runs fewer cases than the
    // recompiler's.
    std::memset(rig.bus->WorkRamHigh(), 0, SystemBus::kWorkRamHighSize);
    std::memset(rig.bus->CacheRam(), 0, SystemBus::kCacheRamSize);
    for (MemoryBlock* block : {rig.bus->workRamLow, rig.bus->minit, rig.bus->sinit})
        if (block) std::memset(block->data, 0, block->size);
    std::memcpy(rig.bus->WorkRamHigh() + (EnginePair::kDataWindow & 0xFFFFF), data.data(), data.size());
    std::vector<uint16_t> area(kCodeBytes / 2, enc::Nop());
    std::copy(code.begin(), code.end(), area.begin());
    rig.StoreCode(kLoopStart, area);
    Sh2Processor& cpu = *rig.cpu;
    static_cast<Sh2Registers&>(cpu) = state;  // keeps the CPU's links
    cpu.PC = kLoopStart;
    cpu.cycles = cpu.chain.blockStart = cpu.pending = 0;
    cpu.ClearPendingInterrupts();
    cpu.delayCount = cpu.holdOff = 0;
    cpu.stopped = cpu.sleeping = 0;
    // No timer's steps counted, whatever an earlier case granted (GrantSteps).
    cpu.chain.eventDeadline = cpu.chain.timerStepsMade = cpu.chain.timerGrantedSteps = cpu.chain.timerCycles = 0;
    cpu.chain.timerNext = kSh2NoTimerStep;
    // Every rig starts from the same on-chip memory and modules, whatever earlier cases stored
    // there (a load from a register a store set reads them).
    std::memset(cpu.onChip->data, 0, cpu.onChip->size);
    cpu.dmac = std::make_unique<Sh2DmaController>(&cpu);
    cpu.divu = std::make_unique<Sh2DivisionUnit>(&cpu);
    cpu.wdt = std::make_unique<Sh2Watchdog>(&cpu);
    Sh2FreeRunningTimer& timer = *cpu.frt;
    timer.TIER = 0x01;
    timer.FTCSR = timer.TCR = 0;
    timer.OCRA = timer.OCRB = 0xFFFF;
    timer.TOCR = 0xE0;
    timer.ICR = 0;
    timer.divider = UINT32_MAX;
    timer.accumulated = 0;
    timer.FRC = 0;
}


// The timer's steps granted to `cpu`'s chain that starts at count 0 and runs up to the event at
// `event`, as the frame loop grants them: `granted` quiet steps, the first at `divider` (the
// timer's own), and the deadline where a step past them may come, or the event if nearer.
inline void GrantSteps(Sh2Processor& cpu, uint32_t event, uint32_t divider, uint32_t granted) {
    Sh2ChainShare& chain = cpu.chain;
    cpu.frt->divider = divider;
    chain.eventDeadline = event;
    chain.timerDivider = divider;
    chain.timerGrantedSteps = granted;
    chain.timerStepsMade = chain.timerCycles = 0;
    chain.timerNext = divider;
    chain.deadline = uint32_t(std::min<uint64_t>(divider + uint64_t(granted) * divider, event));
}

// Whether a random case grants the timer's steps (GrantSteps), by what divider and how many:
// now and then, where no deadline moves on (the frame loop's deadlines move with its events),
// every step up to the deadline or fewer. From a generator of its own, so that the rest of the
// case is as the seed made it without.
struct TimerGrant {
    bool isGranted = false;
    uint32_t divider = 0, steps = 0;
};
inline TimerGrant RandomGrant(uint32_t seed, const Events& events) {
    std::mt19937 random(seed ^ 0x7153u);
    TimerGrant grant;
    grant.isGranted = events.moves == 0 && random() % 2;
    grant.divider = random() % 4 ? 8 : 32;
    const uint32_t all = events.deadline / grant.divider + 1;
    grant.steps = random() % 4 ? all : random() % all;
    return grant;
}


// Runs blocks until the last deadline is reached, wherever PC goes (a handler outside the
// loop returns into it; past the loop every block is one instruction).
inline void RunToLastDeadline(CpuRig& rig) {
    for (int run = 0; run < 100000 && rig.cpu->cycles < rig.cpu->chain.deadline; ++run) rig.RunBlock();
}


// A random word of one of `records` that writes none of the registers in `reserved` (bit n for
// Rn).
inline uint16_t RandomWordSparing(std::mt19937& random, const std::vector<int>& records, uint32_t reserved) {
    for (;;) {
        const uint16_t word = RandomWordOf(records[random() % records.size()], random);
        if (!(Sh2LoopWrittenRegisters(word) & reserved)) return word;
    }
}

// The registers a loop that calls keeps for itself: the counter, the stack, the address the
// routine may return to instead and the one a JSR calls it through.
inline constexpr int kCallCounter = 4, kCallStack = 15, kOtherReturn = 14, kCallThrough = 13;
inline constexpr uint32_t kCallReserved = 1u << kCallCounter | 1u << kCallStack | 1u << kOtherReturn;

// A random loop that calls: a piece, BSR to a routine and its slot, or, as compiled C calls,
// MOV.L of the routine's address from a literal past the code and JSR through that register
// (its slot may write it), the MOV.L now and then before the loop instead, a piece, DT and BF
// back; the routine after the loop, or, as
// compiled C places a static function, before it (the code then starts with a BRA to the
// loop, at `loop`, or to the MOV.L before it), or far after it (`far`, at kFarCode). The shape is drawn from `shapes`, so
// that a loop with BSR after its routine is what it is without the other shapes.
// The routine pushes PR, branches on the data it finds over pieces (BT or BF forward, BRA
// forward with its slot, or BT or BF to one of two pieces, the first ending in BRA past the
// other), now and then overwrites the pushed PR with R14 (the loop's second
// word past the call, so that the return skips one) where a data bit says so, pops PR and
// returns with RTS and a slot. Pieces are mostly of the records a kept loop takes, stores
// among them, none writing R4, R13, R14 or R15. `firstBlock` is the words of the block at the
// loop's start.
inline std::vector<uint16_t> RandomCallLoop(std::mt19937& random, std::mt19937& shapes, uint32_t& otherReturn,
                                     size_t& firstBlock, uint32_t& loop, std::vector<uint16_t>& far) {
    static const LoopRecords records;
    const uint32_t place = shapes() % 4;
    const bool isBefore = place == 0, isFar = place == 1, isJsr = shapes() % 2;
    const bool isHoisted = isJsr && shapes() % 3 == 0;
    const uint32_t reserved = kCallReserved | (isJsr ? 1u << kCallThrough : 0);
    static constexpr Sh2Op kSlots[] = {Sh2Op::Nop, Sh2Op::Add, Sh2Op::Mov, Sh2Op::Xor, Sh2Op::AddImmediate,
                                       Sh2Op::Shll, Sh2Op::ExtuB};
    const auto piece = [&](std::vector<uint16_t>& code, uint32_t most, bool storesToo) {
        const uint32_t count = random() % (most + 1);
        for (uint32_t i = 0; i < count; ++i)
            code.push_back(RandomWordSparing(random, storesToo && random() % 3 == 0 ? records.taken : records.unstored,
                                             reserved));
    };
    const auto slotWord = [&] { return RandomWordSparing(random, {int(kSlots[random() % std::size(kSlots)])}, reserved); };
    std::vector<uint16_t> routine = {enc::StsLPr(kCallStack)};
    const uint32_t pieces = 1 + random() % 3;
    for (uint32_t p = 0; p < pieces; ++p) {
        piece(routine, 2, true);
        const uint32_t over = 1 + random() % 2;
        // Mostly instructions that touch no memory in the ways of a branch.
        const std::vector<int>& inWays = random() % 4 ? records.registers : records.unstored;
        if (random() % 3 == 0) {
            // One way or the other: BT or BF to the second, the first ending in BRA past it.
            routine.push_back(random() % 2 ? enc::Bt(int(over) + 1) : enc::Bf(int(over) + 1));
            for (uint32_t i = 0; i < over; ++i) routine.push_back(RandomWordSparing(random, inWays, reserved));
            routine.push_back(enc::Bra(int(over)));
            routine.push_back(slotWord());
            for (uint32_t i = 0; i < over; ++i) routine.push_back(RandomWordSparing(random, inWays, reserved));
            continue;
        }
        if (random() % 3 == 0) {
            routine.push_back(enc::Bra(int(over)));
            routine.push_back(slotWord());
        } else {
            routine.push_back(random() % 2 ? enc::Bt(int(over) - 1) : enc::Bf(int(over) - 1));
        }
        for (uint32_t i = 0; i < over; ++i) routine.push_back(RandomWordSparing(random, inWays, reserved));
    }
    if (random() % 2) {
        // T from the data: the pushed PR overwritten when it is clear.
        routine.push_back(enc::TstImmediate(int(1u << (random() % 8))));
        routine.push_back(enc::Bt(0));
        routine.push_back(enc::MovLStore(kOtherReturn, kCallStack));
    }
    routine.push_back(enc::LdsLPr(kCallStack));
    routine.push_back(enc::Rts());
    routine.push_back(slotWord());

    std::vector<uint16_t> code;
    if (isBefore) {
        code = {enc::Bra(int(routine.size())), enc::Nop()};
        code.insert(code.end(), routine.begin(), routine.end());
    }
    const size_t hoisted = code.size();
    if (isHoisted) code.push_back(0);  // the MOV.L before the loop
    const size_t start = code.size(), routineAt = isBefore ? 2 : 0;
    loop = kLoopStart + 2 * uint32_t(start);
    piece(code, 3, true);
    const size_t load = isHoisted ? hoisted : code.size();
    if (isJsr && !isHoisted) code.push_back(0);  // the MOV.L, once the literal's place is known
    const size_t call = code.size();
    code.push_back(0);  // the BSR, once the routine's place is known
    // A JSR's slot writes its register now and then.
    code.push_back(isJsr && shapes() % 4 == 0 ? enc::Mov(int(shapes() % 13), kCallThrough) : slotWord());
    firstBlock = code.size() - start;
    otherReturn = kLoopStart + 2 * uint32_t(code.size() + 1);
    piece(code, 2, false);
    code.push_back(enc::Dt(kCallCounter));
    code.push_back(enc::Bf(int(start) - int(code.size()) - 2));
    const size_t after = code.size();
    far.clear();
    if (isFar) far = routine;
    else if (!isBefore) code.insert(code.end(), routine.begin(), routine.end());
    const uint32_t routineAddress = isFar ? kFarCode : kLoopStart + 2 * uint32_t(isBefore ? routineAt : after);
    if (!isJsr) {
        code[call] = enc::Bsr(int(routineAddress - (kLoopStart + 2 * uint32_t(call)) - 4) / 2);
        if (isFar) code.insert(code.end(), {enc::Bra(-2), enc::Nop()});  // here on, to the deadline
        return code;
    }
    code[call] = enc::Jsr(kCallThrough);
    code.insert(code.end(), {enc::Bra(-2), enc::Nop()});  // here on, to the deadline, off the literal
    if (code.size() % 2) code.push_back(enc::Nop());
    const uint32_t literal = kLoopStart + 2 * uint32_t(code.size());
    code[load] = enc::MovLLoadPcRelative(int(literal - ((kLoopStart + 2 * uint32_t(load) + 4) & ~3u)) / 4, kCallThrough);
    code.insert(code.end(), {uint16_t(routineAddress >> 16), uint16_t(routineAddress)});
    return code;
}


// A random loop (RandomLoop) of a seed, with what the case does besides: its data, events and
// registers (many passes where it counts), and the timer's steps it grants.
struct LoopCase {
    explicit LoopCase(uint32_t seed) {
        std::mt19937 random(seed);
        int counter;
        code = RandomLoop(random, counter, branchesInside);
        data.resize(EnginePair::kDataWindowSize);
        for (uint8_t& byte : data) byte = uint8_t(random());
        events = RandomEvents(random);
        // Without events, and with the code as it was, the interpreter runs as far.
        isPlain = events.level == 0 && events.moves == 0;
        state = RandomLoopRegisters(random, isPlain);
        if (counter >= 0 && random() % 4) state.R[counter] = 2 + random() % 300;  // many passes
        grant = RandomGrant(seed, events);
    }
    // The case on `engine`: its code, data, registers, events and grant.
    void Start(RecompiledRig& engine) const {
        StartRig(*engine.rig, code, data, state);
        engine.Start(events);
        if (grant.isGranted) GrantSteps(*engine.rig->cpu, events.deadline, grant.divider, grant.steps);
    }

    std::vector<uint16_t> code;
    std::vector<uint8_t> data;
    Events events;
    Sh2Registers state;
    bool isPlain;
    bool branchesInside;
    TimerGrant grant;
};

// A random loop that calls (RandomCallLoop) of a seed, with what the case does besides: its
// data, events and registers, and the timer's steps it grants.
struct CallLoopCase {
    static constexpr uint32_t kHandler = 0x06005000, kVectors = 0x06006000, kStack = 0x06007000;

    explicit CallLoopCase(uint32_t seed) {
        std::mt19937 random(seed), shapes(~seed);
        uint32_t otherReturn;
        code = RandomCallLoop(random, shapes, otherReturn, firstBlock, loop, far);
        data.resize(EnginePair::kDataWindowSize);
        for (uint8_t& byte : data) byte = uint8_t(random());
        events = RandomEvents(random);
        events.deadline = 1 + random() % 3000;
        isPlain = events.level == 0 && events.moves == 0;
        state = RandomLoopRegisters(random, isPlain);
        state.R[kCallCounter] = 2 + random() % 300;
        state.R[kCallStack] = kStack;
        state.R[kOtherReturn] = otherReturn;
        state.VBR = kVectors;
        if (!isPlain) state.SR &= ~0xF0u;
        grant = RandomGrant(seed, events);
    }
    // The case on `engine`: its code, the routine far off, a handler that returns at every
    // vector it may raise, its data, registers, events and grant.
    void Start(RecompiledRig& engine) const {
        CpuRig& rig = *engine.rig;
        StartRig(rig, code, data, state);
        rig.StoreCode(kHandler, {enc::Rte(), enc::Nop()});
        if (!far.empty()) rig.StoreCode(kFarCode, far);
        for (uint32_t vector = 0x40; vector < 0x50; ++vector) rig.bus->Write(kVectors + 4 * vector, kHandler, kSizeLong);
        engine.Start(events);
        if (grant.isGranted) GrantSteps(*rig.cpu, events.deadline, grant.divider, grant.steps);
    }

    std::vector<uint16_t> code, far;
    std::vector<uint8_t> data;
    Events events;
    Sh2Registers state;
    bool isPlain;
    TimerGrant grant;
    uint32_t loop;
    size_t firstBlock;
};
