#pragma once

// x86-64 instructions by name into a buffer, for the recompiler's translators: `mov(eax,
// dword[rbx + offset])`, `add(r15d, 4)`, `jcc(kNotEqual, label)`. The encodings live in
// x86_emitter.cpp's table alone; a translator names instructions and operands, never bytes.
//
// Where x86 has two encodings of one instruction, the operands pick one, so that the code is
// the same from one version of a translator to the next:
//   - a two-operand instruction with two registers puts the first in ModRM.rm (the store
//     form, `mov r/m, r`); an Operand (register or memory) in the second place goes to ModRM.rm
//     (the load form, `mov r, r/m`), whatever it holds;
//   - an immediate that fits a signed byte takes the short form, but Imm32 keeps four bytes;
//   - `mov(register, immediate)` is the B8+r form, `mov(Operand, immediate)` C7 /0;
//   - a shift or rotate without a count is the by-one form (D1), with one C1 ib;
//   - Address::Long() keeps a 32-bit displacement, WithDisplacement() a byte of 0, WithRex() a
//     REX prefix where none is needed, for the fixed-length forms;
//   - a jump or call to a label is the near form with a 32-bit displacement whatever the
//     distance, never the short one: `jmp(Label)` is E9 rel32 (kJumpLength bytes), `jcc` 0F 8x
//     rel32, `call(Label)` E8 rel32.
// Code patched after it is made relies on the last rule: the block cache rewrites a guard's
// `jmp(Label)` displacement in place (to 0 when the guard is undone), and
// Sh2Recompiler::EnterInnerBlock overwrites an enter check's `jmp(Label)` with a NOP of its
// length (OverwriteJumpWithNop, which checks that a jump of that form is there).
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace x86 {

enum class Width : uint8_t { k8 = 1, k16 = 2, k32 = 4, k64 = 8 };

// A general register: its number (0 rax ... 15 r15) and width.
struct Gp {
    uint8_t code;
    Width width;
    constexpr bool operator==(const Gp&) const = default;
};
constexpr Gp Gp8(int code) { return {uint8_t(code), Width::k8}; }
constexpr Gp Gp16(int code) { return {uint8_t(code), Width::k16}; }
constexpr Gp Gp32(int code) { return {uint8_t(code), Width::k32}; }
constexpr Gp Gp64(int code) { return {uint8_t(code), Width::k64}; }

inline constexpr Gp eax = Gp32(0), ecx = Gp32(1), edx = Gp32(2), ebx = Gp32(3), esp = Gp32(4), ebp = Gp32(5),
                    esi = Gp32(6), edi = Gp32(7), r8d = Gp32(8), r9d = Gp32(9), r10d = Gp32(10), r11d = Gp32(11),
                    r12d = Gp32(12), r13d = Gp32(13), r14d = Gp32(14), r15d = Gp32(15);
inline constexpr Gp rax = Gp64(0), rcx = Gp64(1), rdx = Gp64(2), rbx = Gp64(3), rsp = Gp64(4), rbp = Gp64(5),
                    rsi = Gp64(6), rdi = Gp64(7), r8 = Gp64(8), r9 = Gp64(9), r10 = Gp64(10), r11 = Gp64(11),
                    r12 = Gp64(12), r13 = Gp64(13), r14 = Gp64(14), r15 = Gp64(15);
inline constexpr Gp ax = Gp16(0), cx = Gp16(1), dx = Gp16(2);
inline constexpr Gp al = Gp8(0), cl = Gp8(1), dl = Gp8(2);

// A label in the code (Emitter::NewLabel): bound once, the target of jumps and RIP-relative
// operands before or after it.
using Label = int;

// An index register times 1, 2, 4 or 8.
struct Index {
    Gp reg;
    uint8_t scale;  // log2 of the factor
};
constexpr Index operator*(Gp reg, int factor) {
    return {reg, uint8_t(factor == 8 ? 3 : factor == 4 ? 2 : factor == 2 ? 1 : 0)};
}

// RIP as a base: `rip + label` is the label's address.
struct Rip {};
inline constexpr Rip rip;

// A memory address: [base + index * scale + displacement], or RIP-relative to a label or by a
// displacement.
struct Address {
    int8_t base = -1;  // -1: none
    int8_t index = -1;
    uint8_t scale = 0;
    int32_t displacement = 0;
    bool isRip = false;
    int label = -1;  // with isRip: the target, -1 for the displacement itself
    bool isLong = false;   // a 32-bit displacement whatever fits
    bool hasDisplacement = false;  // a displacement byte where it is 0
    bool hasRex = false;   // a REX prefix whether or not it is needed
    bool isProcessAddress = false;  // the displacement is an address of this process

    // The same with a 32-bit displacement, whatever fits.
    constexpr Address Long() const { return With(&Address::isLong); }
    // The same with a displacement byte where it is 0.
    constexpr Address WithDisplacement() const { return With(&Address::hasDisplacement); }
    // The same with a REX prefix.
    constexpr Address WithRex() const { return With(&Address::hasRex); }
    // The same, its displacement noted as an address of this process.
    constexpr Address OfProcess() const { return With(&Address::isProcessAddress); }
    constexpr Address With(bool Address::*flag) const {
        Address with = *this;
        with.*flag = true;
        return with;
    }
};
constexpr Address operator+(Gp base, int32_t displacement) { return {.base = int8_t(base.code), .displacement = displacement}; }
constexpr Address operator-(Gp base, int32_t displacement) { return base + -displacement; }
constexpr Address operator+(Gp base, Index index) {
    return {.base = int8_t(base.code), .index = int8_t(index.reg.code), .scale = index.scale};
}
constexpr Address operator+(Gp base, Gp index) { return base + index * 1; }
constexpr Address operator+(Index index, int32_t displacement) {
    return {.index = int8_t(index.reg.code), .scale = index.scale, .displacement = displacement};
}
constexpr Address operator+(Address address, int32_t displacement) {
    address.displacement += displacement;
    return address;
}
constexpr Address operator+(Rip, int32_t displacement) { return {.displacement = displacement, .isRip = true}; }
// [rip + the label's distance].
constexpr Address RipTo(Label label) { return {.isRip = true, .label = label}; }

// An address of a width.
struct Mem {
    Address address;
    Width width;
};
struct MemWidth {
    Width width;
    constexpr Mem operator[](Address address) const { return {address, width}; }
    constexpr Mem operator[](Gp base) const { return {base + 0, width}; }
};
inline constexpr MemWidth byte{Width::k8}, word{Width::k16}, dword{Width::k32}, qword{Width::k64};

// A register or memory, for ModRM.rm.
class Operand {
public:
    constexpr Operand(Gp reg) : isRegister(true), reg(reg), mem{} {}
    constexpr Operand(Mem mem) : isRegister(false), reg{}, mem(mem) {}
    constexpr Width width() const { return isRegister ? reg.width : mem.width; }

    bool isRegister;
    Gp reg;
    Mem mem;
};

// A 32-bit immediate kept at four bytes where a byte would do.
struct Imm32 {
    int32_t value;
};

// x86 condition codes.
enum Condition : uint8_t {
    kOverflow = 0, kNotOverflow = 1, kBelow = 2, kAboveOrEqual = 3, kEqual = 4, kNotEqual = 5, kBelowOrEqual = 6,
    kAbove = 7, kSign = 8, kNotSign = 9, kLess = 0xC, kGreaterOrEqual = 0xD, kLessOrEqual = 0xE, kGreater = 0xF,
    kZero = kEqual, kNotZero = kNotEqual, kCarry = kBelow, kNotCarry = kAboveOrEqual
};
constexpr Condition Inverse(Condition condition) { return Condition(condition ^ 1); }

// The arithmetic group: add, or, adc, sbb, and, sub, xor, cmp.
enum class Alu : uint8_t { kAdd, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };
// The shift and rotate group.
enum class Shift : uint8_t { kRol, kRor, kRcl, kRcr, kShl, kShr, kSal, kSar };

// The length of `jmp(Label)`: its opcode byte and the 32-bit displacement.
inline constexpr uint32_t kJumpLength = 5;

// Overwrites the `jmp(Label)` whose displacement lies at `displacement` (where the writer
// noted it: the jump's end less 4) with a NOP of kJumpLength bytes, so that the code runs on
// past it. False, with the code as it was, when the byte before is not that jump's opcode.
bool OverwriteJumpWithNop(uint8_t* displacement);

class Emitter {
public:
    std::vector<uint8_t> bytes;
    // Where the code holds addresses of this process (offset and size): a lookup's, the store
    // map's, a routine's, which differ from run to run.
    std::vector<std::pair<uint32_t, uint32_t>> addressPlaces;

    uint32_t Size() const { return uint32_t(bytes.size()); }

    // Data among the code: records the code reads, and copies of pieces made elsewhere.
    void Data8(uint8_t value) { bytes.push_back(value); }
    void Data16(uint16_t value) { Raw(&value, 2); }
    void Data32(uint32_t value) { Raw(&value, 4); }
    void Data64(uint64_t value) { Raw(&value, 8); }
    void DataAddress(uint64_t address) {
        NoteAddressAt(Size(), 8);
        Data64(address);
    }
    void Raw(const void* data, size_t size);
    void NoteAddressAt(uint32_t at, uint32_t size) { addressPlaces.push_back({at, size}); }

    Label NewLabel();
    void Bind(Label label);
    // The 32-bit distance to `label` from the end of the field, in place (a jump's, or a
    // record's for code that reads it); Use16 the same in 16 bits.
    void Use(Label label);
    void Use16(Label label);
    // Fills in every distance to a label; false when a label was never bound or a 16-bit
    // distance does not fit.
    bool ResolveLabels();

    // Moves.
    void mov(const Operand& dst, Gp src);
    void mov(Gp dst, const Operand& src);
    void mov(Gp dst, Gp src);
    void mov(Gp dst, uint32_t immediate);
    void mov(const Operand& dst, Imm32 immediate);
    void movabs(Gp dst, uint64_t immediate);
    void movabsAddress(Gp dst, uint64_t address);  // the immediate an address of this process
    void movzx(Gp dst, const Operand& src);
    void movsx(Gp dst, const Operand& src);
    void movbe(Gp dst, const Mem& src);
    void movbe(const Mem& dst, Gp src);
    void lea(Gp dst, const Address& address);
    void cmov(Condition condition, Gp dst, const Operand& src);
    void set(Condition condition, Gp dst);

    // Arithmetic.
    void alu(Alu op, const Operand& dst, Gp src);
    void alu(Alu op, Gp dst, const Operand& src);
    void alu(Alu op, Gp dst, Gp src);
    void alu(Alu op, const Operand& dst, int32_t immediate);
    void alu(Alu op, const Operand& dst, Imm32 immediate);
    // The accumulator's own form with a 32-bit immediate (cmp eax, imm32 in one byte less).
    void aluAccumulator(Alu op, Gp accumulator, int32_t immediate);
    template <typename Dst, typename Src>
    void add(const Dst& dst, const Src& src) { alu(Alu::kAdd, dst, src); }
    template <typename Dst, typename Src>
    void or_(const Dst& dst, const Src& src) { alu(Alu::kOr, dst, src); }
    template <typename Dst, typename Src>
    void adc(const Dst& dst, const Src& src) { alu(Alu::kAdc, dst, src); }
    template <typename Dst, typename Src>
    void sbb(const Dst& dst, const Src& src) { alu(Alu::kSbb, dst, src); }
    template <typename Dst, typename Src>
    void and_(const Dst& dst, const Src& src) { alu(Alu::kAnd, dst, src); }
    template <typename Dst, typename Src>
    void sub(const Dst& dst, const Src& src) { alu(Alu::kSub, dst, src); }
    template <typename Dst, typename Src>
    void xor_(const Dst& dst, const Src& src) { alu(Alu::kXor, dst, src); }
    template <typename Dst, typename Src>
    void cmp(const Dst& dst, const Src& src) { alu(Alu::kCmp, dst, src); }
    void test(const Operand& dst, Gp src);
    void test(Gp dst, Gp src) { test(Operand(dst), src); }
    void test(const Operand& dst, uint32_t immediate);  // a byte operand takes a byte
    void imul(Gp dst, const Operand& src);
    void imul(Gp dst, const Operand& src, int8_t immediate);
    void neg(const Operand& dst);
    void not_(const Operand& dst);
    void dec(const Operand& dst);
    void div(const Operand& divisor);
    void bswap(Gp reg);
    void bt(const Operand& dst, uint8_t bit);
    void shift(Shift op, const Operand& dst, uint8_t count);
    void shift(Shift op, const Operand& dst);  // by one
    void shl(const Operand& dst, uint8_t count) { shift(Shift::kShl, dst, count); }
    void shr(const Operand& dst, uint8_t count) { shift(Shift::kShr, dst, count); }
    void sar(const Operand& dst, uint8_t count) { shift(Shift::kSar, dst, count); }
    void rol(const Operand& dst, uint8_t count) { shift(Shift::kRol, dst, count); }

    // Control.
    void jmp(Label label);
    void jmp(const Operand& target);
    void jcc(Condition condition, Label label);
    void call(Label label);
    void call(const Operand& target);
    void ret();
    void push(Gp reg);
    void pop(Gp reg);
    void nop();

private:
    struct Fixup {
        uint32_t at;
        int label;
        uint32_t size;
    };
    // The instruction `opcode` (of `size` bytes) with `reg` (a register or an opcode extension) in
    // ModRM.reg and `rm` in ModRM.rm, with the operand-size and REX prefixes its width and registers need.
    void Encode(const uint8_t* opcode, size_t size, int reg, const Operand& rm, Width width, bool isByteRegister = false);
    void Encode(std::initializer_list<uint8_t> opcode, int reg, const Operand& rm, Width width,
                bool isByteRegister = false) {
        Encode(opcode.begin(), opcode.size(), reg, rm, width, isByteRegister);
    }
    // ModRM.mod and .rm, the SIB and the displacement of `address`, ModRM.reg `regField`.
    void EncodeAddress(uint8_t regField, const Address& address);
    void Byte(uint8_t value) { bytes.push_back(value); }
    void Immediate(int32_t value, Width width);

    std::vector<int32_t> labels;
    std::vector<Fixup> fixups;
};

}  // namespace x86
