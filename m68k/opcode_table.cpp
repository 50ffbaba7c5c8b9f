/*
 * Builds the table that maps each of the 65,536 opcode words to its handler. At compile time the
 * words are classified, numbered by routine and packed into a byte stream. At run time Init
 * unpacks the stream into gRoutineIndex, lets the handler families fill gRoutineHandlers through
 * the registry, and copies the handlers into M68kOpcodeTable word by word. Routine numbers are the
 * only link between words and handlers, so the numbering, the packer and the unpacker have to
 * change together.
 */
#include "m68k/opcode_table.h"

#include <array>

#include "m68k/core.h"
#include "m68k/exception.h"

M68kOpcodeHandler M68kOpcodeTable[65536];

namespace {

// The routine number of every word, numbered in the order of each routine's first word.
struct RoutineNumbers {
    std::array<uint16_t, 65536> index{};
    uint32_t count = 0;
    uint32_t invalid = 0;
};

// A valid word shares a number only with an equal word just before it, so a routine keeps one
// number only if its words form an unbroken run. Invalid words share one number wherever they lie.
constexpr RoutineNumbers NumberRoutines() {
    RoutineNumbers numbers;
    bool hasInvalid = false;
    M68kRoutine previous;
    for (uint32_t word = 0; word < 65536; ++word) {
        M68kRoutine routine = ClassifyOpcode(uint16_t(word));
        if (routine.form == M68kForm::Invalid) {
            if (!hasInvalid) {
                numbers.invalid = numbers.count++;
                hasInvalid = true;
            }
            numbers.index[word] = uint16_t(numbers.invalid);
        } else if (word > 0 && routine == previous) {
            numbers.index[word] = numbers.index[word - 1];
        } else {
            numbers.index[word] = uint16_t(numbers.count++);
        }
        previous = routine;
    }
    return numbers;
}

constexpr RoutineNumbers kRoutineNumbers = NumberRoutines();
// kRoutineCount sizes gRoutineHandlers, so a change in ClassifyOpcode that alters the number of
// routines stops the build here until the constant follows.
static_assert(kRoutineNumbers.count == M68kCore::kRoutineCount);

// The packer: repeats for runs of more than eight, eight-fold runs for blocks of exactly
// eight (the routines that read bits 2-0), literals for the rest.
constexpr uint32_t kMaxRepeat = 0x7FFF;
// Each limit is the largest count its record's mask can carry; the repeat limit also keeps bit 15
// clear, which is how the unpacker tells a repeat from the other two kinds.
constexpr uint32_t kMaxEightFold = 0x7FF;
constexpr uint32_t kMaxLiteral = 0x3FF;

constexpr uint32_t RunAt(const std::array<uint16_t, 65536>& entries, uint32_t start, uint32_t limit) {
    uint32_t run = 1;
    while (start + run < 65536 && run < limit && entries[start + run] == entries[start])
        ++run;
    return run;
}

template <class Sink>
constexpr void Pack(const std::array<uint16_t, 65536>& entries, Sink& sink) {
    auto control = [&](uint32_t word) {
        sink.Put(uint8_t(word));
        sink.Put(uint8_t(word >> 8));
    };
    auto reference = [&](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            sink.Put(uint8_t(value >> shift));
    };
    uint32_t position = 0;
    while (position < 65536) {
        uint32_t run = RunAt(entries, position, kMaxRepeat);
        // Twenty words of routine 5 become the control word 0x0014 and one reference, the bytes 14
        // 00 05 00 00 00.
        if (run > 8) {
            control(run);
            reference(entries[position]);
            position += run;
        } else if (run == 8) {
            uint32_t blocks = 0;
            while (blocks < kMaxEightFold && position + 8 * blocks < 65536 &&
                   RunAt(entries, position + 8 * blocks, 9) == 8)
                ++blocks;
            control(0x8000 | blocks);
            for (uint32_t block = 0; block < blocks; ++block)
                reference(entries[position + 8 * block]);
            position += 8 * blocks;
        } else {
            uint32_t count = 0;
            // Literals stop where a run of eight or more begins, leaving it to the shorter
            // records.
            while (count < kMaxLiteral && position + count < 65536 &&
                   RunAt(entries, position + count, 8) < 8)
                ++count;
            control(0xC000 | count);
            for (uint32_t i = 0; i < count; ++i)
                reference(entries[position + i]);
            position += count;
        }
    }
    // No control word exceeds 0xC3FF, so the start of a record can't be mistaken for this end
    // mark.
    reference(0xFFFFFFFF);
}

struct CountingSink {
    size_t size = 0;
    constexpr void Put(uint8_t) { ++size; }
};

template <size_t N>
struct ArraySink {
    std::array<uint8_t, N> bytes{};
    size_t size = 0;
    constexpr void Put(uint8_t value) { bytes[size++] = value; }
};

// The stream is packed twice: once to count its bytes, since an array's size must be a constant,
// and again to store them.
constexpr size_t kPackedSize = [] {
    CountingSink sink;
    Pack(kRoutineNumbers.index, sink);
    return sink.size;
}();

constexpr std::array<uint8_t, kPackedSize> kPacked = [] {
    ArraySink<kPackedSize> sink;
    Pack(kRoutineNumbers.index, sink);
    return sink.bytes;
}();

uint16_t gRoutineIndex[65536];
M68kOpcodeHandler gRoutineHandlers[M68kCore::kRoutineCount];

uint32_t ReadLittle(const uint8_t* bytes, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// Unpacks the stream into the routine numbers of the 65,536 words. The stream is the
// program's own, checked by the tests; the bounds only keep a damaged one from running off.
void UnpackRoutineNumbers() {
    std::span<const uint8_t> stream = M68kPackedOpcodeTable;
    size_t position = 0;
    uint32_t entry = 0;
    auto has = [&](size_t bytes) { return position + bytes <= stream.size(); };
    auto fill = [&](uint32_t count) {
        if (!has(4))
            return;
        uint32_t value = ReadLittle(&stream[position], 4);
        position += 4;
        for (uint32_t i = 0; i < count && entry < 65536; ++i)
            gRoutineIndex[entry++] = uint16_t(value);
    };
    while (has(2)) {
        uint32_t control = ReadLittle(&stream[position], 2);
        position += 2;
        if ((control & 0xC000) == 0xC000) {
            for (uint32_t i = 0; i < (control & 0x3FF); ++i)
                fill(1);
        } else if ((control & 0xC000) == 0x8000) {
            for (uint32_t i = 0; i < (control & 0x7FF); ++i)
                fill(8);
        } else {
            fill(control);
        }
        // This only peeks: position stays put, so the same bytes are read as the next control word
        // if they aren't the end mark.
        if (!has(4) || ReadLittle(&stream[position], 4) == 0xFFFFFFFF)
            break;
    }
}

}  // namespace

const std::span<const uint8_t> M68kPackedOpcodeTable{kPacked};

namespace M68kCore {

uint32_t RoutineIndexOf(uint16_t opcode) { return gRoutineIndex[opcode]; }

// Any word of the routine would select the same slot, and a later call for it replaces the earlier
// handler. M68kOpcodeTable picks the handler up only in the last loop of FillOpcodeTable.
void M68kHandlerRegistry::Install(uint16_t firstWord, M68kOpcodeHandler handler) {
    gRoutineHandlers[gRoutineIndex[firstWord]] = handler;
}

void UnbuiltInstruction(M68kCpu& cpu, uint16_t) { RaiseIllegalInstruction(cpu); }

namespace {

// The order matters: Install looks up gRoutineIndex, so unpacking comes first; the defaults go in
// before the families register, or they would overwrite real handlers; the copy into
// M68kOpcodeTable comes last.
void FillOpcodeTable() {
    UnpackRoutineNumbers();
    for (M68kOpcodeHandler& handler : gRoutineHandlers)
        handler = &UnbuiltInstruction;
    gRoutineHandlers[kRoutineNumbers.invalid] = &InvalidOpcode;
    M68kHandlerRegistry registry;
    RegisterTrapHandlers(registry);
    RegisterControlHandlers(registry);
    RegisterMoveHandlers(registry);
    RegisterArithHandlers(registry);
    for (uint32_t word = 0; word < 65536; ++word)
        M68kOpcodeTable[word] = gRoutineHandlers[gRoutineIndex[word]];
}

}  // namespace

uint32_t Init() {
    // The table is the same for every core; the first call fills it and later ones, from any
    // thread, wait for that and find it done.
    static const bool isFilled = (FillOpcodeTable(), true);
    (void)isFilled;
    return 0;
}

}  // namespace M68kCore
