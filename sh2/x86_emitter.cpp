/*
 * Turns calls named after x86-64 instructions into machine code appended to one growing byte
 * vector. Instructions with a register or memory operand go through Encode, which writes prefixes,
 * opcode and ModRM and leaves memory forms to EncodeAddress; immediates are appended after it.
 * Jumps and label addresses leave zeros and a fixup, which ResolveLabels fills once the labels are
 * bound, so it must run before the bytes are used. Absolute addresses are noted by their offset as
 * they are written.
 */
#include "sh2/x86_emitter.h"

#include <cstring>

namespace x86 {

namespace {

// The encoding table: every opcode byte the emitter writes. `Rm` names the ModRM.rm operand,
// `R` ModRM.reg, `/n` an opcode extension in ModRM.reg, `+r` a register in the low bits.
namespace op {
constexpr uint8_t kOperandSize = 0x66;   // prefix: 16-bit operands
constexpr uint8_t kRex = 0x40;           // prefix: W 8, R 4, X 2, B 1
constexpr uint8_t kTwoByte = 0x0F;       // escape to the second opcode page
constexpr uint8_t kThreeByte38 = 0x38;   // 0F 38: the third page
constexpr uint8_t kAluRmR = 0x01;        // add Rm, R; + 8 * the group's number (or 09 ... cmp 39)
constexpr uint8_t kAluRRm = 0x03;        // add R, Rm; the same
constexpr uint8_t kAluAccumulator = 0x05;  // add eax, imm32; the same
constexpr uint8_t kAluImm32 = 0x81;      // group 1 Rm, imm32 /n
constexpr uint8_t kAluImm8 = 0x83;       // group 1 Rm, imm8 sign-extended /n
constexpr uint8_t kAluByteImm8 = 0x80;   // group 1 Rm8, imm8 /n
constexpr uint8_t kTestByteRmR = 0x84;
constexpr uint8_t kTestRmR = 0x85;
constexpr uint8_t kMovByteRmR = 0x88;
constexpr uint8_t kMovRmR = 0x89;
constexpr uint8_t kMovRRm = 0x8B;
constexpr uint8_t kLea = 0x8D;
constexpr uint8_t kNop = 0x90;
constexpr uint8_t kMovRImm32 = 0xB8;     // +r
constexpr uint8_t kShiftImm8 = 0xC1;     // /n
constexpr uint8_t kRet = 0xC3;
constexpr uint8_t kMovRmImm32 = 0xC7;    // /0
constexpr uint8_t kShiftOne = 0xD1;      // /n
constexpr uint8_t kCall = 0xE8;
constexpr uint8_t kJmp = 0xE9;
constexpr uint8_t kGroup3Byte = 0xF6;    // /0 test Rm8, imm8
constexpr uint8_t kGroup3 = 0xF7;        // /0 test imm32, /2 not, /3 neg, /6 div
constexpr uint8_t kGroup5 = 0xFF;        // /1 dec, /2 call Rm, /4 jmp Rm
constexpr uint8_t kPush = 0x50;          // +r
constexpr uint8_t kPop = 0x58;           // +r
// On the 0F page.
constexpr uint8_t kCmov = 0x40;          // + the condition
constexpr uint8_t kJcc = 0x80;           // + the condition
constexpr uint8_t kSet = 0x90;           // + the condition
constexpr uint8_t kImul = 0xAF;
constexpr uint8_t kMovzxByte = 0xB6;
constexpr uint8_t kMovzxWord = 0xB7;
constexpr uint8_t kBtImm8 = 0xBA;        // /4
constexpr uint8_t kMovsxByte = 0xBE;
constexpr uint8_t kMovsxWord = 0xBF;
constexpr uint8_t kBswap = 0xC8;         // +r
// On the 0F 38 page.
constexpr uint8_t kMovbeRRm = 0xF0;
constexpr uint8_t kMovbeRmR = 0xF1;
// Without the 0F escape.
constexpr uint8_t kImulImm8 = 0x6B;
// The five-byte NOP (nop dword [rax + rax + 0], 0F 1F /0 with a SIB and a byte displacement),
// as long as a near jump.
constexpr uint8_t kNop5[] = {kTwoByte, 0x1F, 0x44, 0x00, 0x00};
}  // namespace op

// The ModRM extensions.
constexpr int kTestDigit = 0, kNotDigit = 2, kNegDigit = 3, kDivDigit = 6;
constexpr int kDecDigit = 1, kCallDigit = 2, kJmpDigit = 4, kBtDigit = 4;

bool FitsByte(int32_t value) { return value >= -128 && value <= 127; }

}  // namespace

// The NOP must cover the jump exactly, or the bytes after it would be read as part of another
// instruction.
static_assert(sizeof op::kNop5 == kJumpLength);

// Takes a pointer to the jump's four displacement bytes; the opcode is the byte before them. If
// that is not a near jump, as after an earlier overwrite, nothing changes and the result is false.
bool OverwriteJumpWithNop(uint8_t* displacement) {
    uint8_t* jump = displacement - (kJumpLength - 4);
    if (jump[0] != op::kJmp) return false;
    std::memcpy(jump, op::kNop5, kJumpLength);
    return true;
}

// The data must not lie inside the emitter's own bytes, because the insertion may move them.
void Emitter::Raw(const void* data, size_t size) {
    const auto* from = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), from, from + size);
}

Label Emitter::NewLabel() {
    // -1 marks a label not yet bound, which ResolveLabels refuses.
    labels.push_back(-1);
    return Label(labels.size() - 1);
}
void Emitter::Bind(Label label) { labels[size_t(label)] = int32_t(Size()); }
void Emitter::Use(Label label) {
    fixups.push_back({Size(), label, 4});
    Data32(0);
}
void Emitter::Use16(Label label) {
    fixups.push_back({Size(), label, 2});
    Data16(0);
}
// May be left half done: on false, earlier fixups are already written, so the bytes are not to be
// run.
bool Emitter::ResolveLabels() {
    for (const Fixup& fixup : fixups) {
        const int32_t target = labels[size_t(fixup.label)];
        if (target < 0) return false;
        // The processor counts from the end of the field, which for a jump or call is the end of
        // the instruction. A four-byte field at 10 with its target at 4 gets 4 - 14 = -10.
        const int32_t distance = target - int32_t(fixup.at + fixup.size);
        if (fixup.size == 2) {
            // A two-byte distance outside -32768 to 32767 fails instead of being cut short.
            if (distance != int16_t(distance)) return false;
            const int16_t shortDistance = int16_t(distance);
            std::memcpy(&bytes[fixup.at], &shortDistance, 2);
            continue;
        }
        std::memcpy(&bytes[fixup.at], &distance, 4);
    }
    return true;
}

void Emitter::Immediate(int32_t value, Width width) {
    if (width == Width::k8) Data8(uint8_t(value));
    else if (width == Width::k16) Data16(uint16_t(value));
    else Data32(uint32_t(value));
}

// The reg argument is a register or an opcode extension. The order is fixed: the 66 prefix, then
// REX directly before the opcode, then ModRM. For example mov r8d, eax is 41 89 C0: REX.B carries
// the high bit of r8 and ModRM its low three.
void Emitter::Encode(const uint8_t* opcode, size_t size, int reg, const Operand& rm, Width width, bool isByteRegister) {
    if (width == Width::k16) Byte(op::kOperandSize);
    const Address& address = rm.mem.address;
    const int base = rm.isRegister ? rm.reg.code : address.base;
    const int index = rm.isRegister ? -1 : address.index;
    uint8_t rex = op::kRex;
    if (width == Width::k64) rex |= 8;
    if (reg & 8) rex |= 4;
    if (index >= 0 && index & 8) rex |= 2;
    if (base >= 0 && base & 8) rex |= 1;
    // A byte of rsp, rbp, rsi or rdi is spl ... dil only with a REX prefix (without, ah ... bh).
    const bool namesLowByte = (isByteRegister && reg >= 4 && reg < 8) ||
                              (rm.isRegister && rm.reg.width == Width::k8 && base >= 4 && base < 8);
    if (rex != op::kRex || namesLowByte || (!rm.isRegister && address.hasRex)) Byte(rex);
    Raw(opcode, size);
    const uint8_t regField = uint8_t((reg & 7) << 3);
    if (rm.isRegister) Byte(uint8_t(0xC0 | regField | (base & 7)));
    else EncodeAddress(regField, address);
}

void Emitter::EncodeAddress(uint8_t regField, const Address& address) {
    const int base = address.base, index = address.index;
    const auto displacement = [&](uint32_t bytesOf) {
        // Noted before the bytes are appended, while Size() is still the offset of the
        // displacement.
        if (address.isProcessAddress) NoteAddressAt(Size(), bytesOf);
        if (bytesOf == 1) Data8(uint8_t(address.displacement));
        else Data32(uint32_t(address.displacement));
    };
    if (address.isRip) {
        // Mode 0 with rm 5 means RIP plus a four-byte displacement in 64-bit code.
        Byte(uint8_t(0x05 | regField));
        if (address.label >= 0) Use(address.label);
        else displacement(4);
        return;
    }
    const uint8_t sibScale = uint8_t(address.scale << 6);
    if (base < 0) {
        // [index * scale + displacement32]: a SIB without a base.
        Byte(uint8_t(0x04 | regField));
        // Base 5 under mode 0 means no base, and the displacement then has to be four bytes.
        Byte(uint8_t(sibScale | (index & 7) << 3 | 5));
        displacement(4);
        return;
    }
    // A base whose low bits are 4 (rsp, r12) needs a SIB, because rm 4 announces one. So [rsp + 8]
    // with eax takes 44 24 08.
    const bool needsSib = index >= 0 || (base & 7) == 4;
    // A base whose low bits are 5 (rbp, r13) cannot go without a displacement, since that pattern
    // means RIP-relative; [rbp] is written with a zero byte.
    const bool omitsDisplacement = address.displacement == 0 && (base & 7) != 5 && !address.hasDisplacement;
    // A displacement of 127 takes one byte and 128 takes four; isLong forces four for code whose
    // length must not vary.
    const int mode = address.isLong ? 2 : omitsDisplacement ? 0 : FitsByte(address.displacement) ? 1 : 2;
    Byte(uint8_t(mode << 6 | regField | (needsSib ? 4 : base & 7)));
    // Index 4 stands for no index, so rsp cannot be one; r12 can, through REX.X.
    if (needsSib) Byte(uint8_t(sibScale | (index >= 0 ? (index & 7) << 3 : 4 << 3) | (base & 7)));
    if (mode == 1) displacement(1);
    if (mode == 2) displacement(4);
}

void Emitter::mov(const Operand& dst, Gp src) {
    if (src.width == Width::k8) Encode({op::kMovByteRmR}, src.code, dst, Width::k8, true);
    else Encode({op::kMovRmR}, src.code, dst, src.width);
}
void Emitter::mov(Gp dst, const Operand& src) { Encode({op::kMovRRm}, dst.code, src, dst.width); }
void Emitter::mov(Gp dst, Gp src) { mov(Operand(dst), src); }
// Writing the 32-bit register clears its upper half, so this also loads a 64-bit register with a
// zero-extended value. Flags are kept, unlike with an xor to zero.
void Emitter::mov(Gp dst, uint32_t immediate) {
    if (dst.code & 8) Byte(op::kRex | 1);
    Byte(uint8_t(op::kMovRImm32 + (dst.code & 7)));
    Data32(immediate);
}
void Emitter::mov(const Operand& dst, Imm32 immediate) {
    Encode({op::kMovRmImm32}, 0, dst, dst.width());
    Data32(uint32_t(immediate.value));
}
void Emitter::movabs(Gp dst, uint64_t immediate) {
    Byte(uint8_t(op::kRex | 8 | (dst.code & 8 ? 1 : 0)));
    Byte(uint8_t(op::kMovRImm32 + (dst.code & 7)));
    Data64(immediate);
}
void Emitter::movabsAddress(Gp dst, uint64_t address) {
    // The immediate follows one REX byte and one opcode byte, hence the 2. The place is noted
    // first, while Size() is still the instruction's start.
    NoteAddressAt(Size() + 2, 8);
    movabs(dst, address);
}
// The source's width picks the opcode, with anything but a byte taken as a word; the destination's
// width sets the prefix.
void Emitter::movzx(Gp dst, const Operand& src) {
    const bool isByte = src.width() == Width::k8;
    Encode({op::kTwoByte, isByte ? op::kMovzxByte : op::kMovzxWord}, dst.code, src, dst.width);
}
void Emitter::movsx(Gp dst, const Operand& src) {
    const bool isByte = src.width() == Width::k8;
    Encode({op::kTwoByte, isByte ? op::kMovsxByte : op::kMovsxWord}, dst.code, src, dst.width);
}
void Emitter::movbe(Gp dst, const Mem& src) {
    Encode({op::kTwoByte, op::kThreeByte38, op::kMovbeRRm}, dst.code, src, dst.width);
}
void Emitter::movbe(const Mem& dst, Gp src) {
    Encode({op::kTwoByte, op::kThreeByte38, op::kMovbeRmR}, src.code, dst, src.width);
}
// No memory is read: the width is that of the destination, and a 32-bit one keeps the low half of
// the sum.
void Emitter::lea(Gp dst, const Address& address) { Encode({op::kLea}, dst.code, Mem{address, dst.width}, dst.width); }
void Emitter::cmov(Condition condition, Gp dst, const Operand& src) {
    Encode({op::kTwoByte, uint8_t(op::kCmov + condition)}, dst.code, src, dst.width);
}
// Writes one byte and leaves the rest of the register as it was, so callers that need a whole 0 or
// 1 must clear or extend it.
void Emitter::set(Condition condition, Gp dst) {
    Encode({op::kTwoByte, uint8_t(op::kSet + condition)}, 0, Gp8(dst.code), Width::k8);
}

void Emitter::alu(Alu group, const Operand& dst, Gp src) {
    Encode({uint8_t(op::kAluRmR + 8 * int(group))}, src.code, dst, src.width);
}
// The group's number steps the opcode by 8: sub is 5, so 03 + 40 = 2B.
void Emitter::alu(Alu group, Gp dst, const Operand& src) {
    Encode({uint8_t(op::kAluRRm + 8 * int(group))}, dst.code, src, dst.width);
}
void Emitter::alu(Alu group, Gp dst, Gp src) { alu(group, Operand(dst), src); }
// Picks the shortest form for the value: 127 takes a sign-extended byte, while 128 would turn
// negative there and takes the full immediate.
void Emitter::alu(Alu group, const Operand& dst, int32_t immediate) {
    const Width width = dst.width();
    if (width == Width::k8) {
        Encode({op::kAluByteImm8}, int(group), dst, width);
        Data8(uint8_t(immediate));
    } else if (FitsByte(immediate)) {
        Encode({op::kAluImm8}, int(group), dst, width);
        Data8(uint8_t(immediate));
    } else {
        alu(group, dst, Imm32{immediate});
    }
}
// Keeps the full immediate even for a small value, so the length does not depend on it. A 64-bit
// operand still takes four bytes, which the processor sign-extends.
void Emitter::alu(Alu group, const Operand& dst, Imm32 immediate) {
    const Width width = dst.width();
    Encode({op::kAluImm32}, int(group), dst, width);
    Immediate(immediate.value, width == Width::k64 ? Width::k32 : width);
}
// The opcode implies eax or rax, so the register's code is not looked at and another register
// would be silently replaced.
void Emitter::aluAccumulator(Alu group, Gp accumulator, int32_t immediate) {
    if (accumulator.width == Width::k64) Byte(op::kRex | 8);
    Byte(uint8_t(op::kAluAccumulator + 8 * int(group)));
    Data32(uint32_t(immediate));
}
void Emitter::test(const Operand& dst, Gp src) {
    if (src.width == Width::k8) Encode({op::kTestByteRmR}, src.code, dst, Width::k8, true);
    else Encode({op::kTestRmR}, src.code, dst, src.width);
}
// test has no sign-extended byte form, so wider operands carry their full immediate even for small
// values.
void Emitter::test(const Operand& dst, uint32_t immediate) {
    const Width width = dst.width();
    Encode({width == Width::k8 ? op::kGroup3Byte : op::kGroup3}, kTestDigit, dst, width);
    Immediate(int32_t(immediate), width == Width::k64 ? Width::k32 : width);
}
void Emitter::imul(Gp dst, const Operand& src) { Encode({op::kTwoByte, op::kImul}, dst.code, src, dst.width); }
void Emitter::imul(Gp dst, const Operand& src, int8_t immediate) {
    Encode({op::kImulImm8}, dst.code, src, dst.width);
    Data8(uint8_t(immediate));
}
void Emitter::neg(const Operand& dst) { Encode({op::kGroup3}, kNegDigit, dst, dst.width()); }
void Emitter::not_(const Operand& dst) { Encode({op::kGroup3}, kNotDigit, dst, dst.width()); }
void Emitter::dec(const Operand& dst) { Encode({op::kGroup5}, kDecDigit, dst, dst.width()); }
void Emitter::div(const Operand& divisor) { Encode({op::kGroup3}, kDivDigit, divisor, divisor.width()); }
void Emitter::bswap(Gp reg) {
    // bswap has no ModRM byte, so Encode cannot serve and the REX is built here, W for 64 bits and
    // B for r8 to r15.
    if (reg.code & 8 || reg.width == Width::k64) Byte(uint8_t(op::kRex | (reg.width == Width::k64 ? 8 : 0) | (reg.code & 8 ? 1 : 0)));
    Byte(op::kTwoByte);
    Byte(uint8_t(op::kBswap + (reg.code & 7)));
}
void Emitter::bt(const Operand& dst, uint8_t bit) {
    Encode({op::kTwoByte, op::kBtImm8}, kBtDigit, dst, dst.width());
    Data8(bit);
}
void Emitter::shift(Shift group, const Operand& dst, uint8_t count) {
    Encode({op::kShiftImm8}, int(group), dst, dst.width());
    Data8(count);
}
void Emitter::shift(Shift group, const Operand& dst) { Encode({op::kShiftOne}, int(group), dst, dst.width()); }

// Uses the five-byte form even for near targets, which is the form OverwriteJumpWithNop can
// replace.
void Emitter::jmp(Label label) {
    Byte(op::kJmp);
    Use(label);
}
// An indirect jump is 64 bits wide by default in 64-bit code; the k32 here merely keeps out a
// needless REX.W. The indirect call below does the same.
void Emitter::jmp(const Operand& target) { Encode({op::kGroup5}, kJmpDigit, target, Width::k32); }
void Emitter::jcc(Condition condition, Label label) {
    Byte(op::kTwoByte);
    Byte(uint8_t(op::kJcc + condition));
    Use(label);
}
void Emitter::call(Label label) {
    Byte(op::kCall);
    Use(label);
}
void Emitter::call(const Operand& target) { Encode({op::kGroup5}, kCallDigit, target, Width::k32); }
void Emitter::ret() { Byte(op::kRet); }
// Moves 8 bytes whatever the width of the register given, so rsp-relative offsets shift by 8 until
// the matching pop.
void Emitter::push(Gp reg) {
    if (reg.code & 8) Byte(op::kRex | 1);
    Byte(uint8_t(op::kPush + (reg.code & 7)));
}
void Emitter::pop(Gp reg) {
    if (reg.code & 8) Byte(op::kRex | 1);
    Byte(uint8_t(op::kPop + (reg.code & 7)));
}
void Emitter::nop() { Byte(op::kNop); }

}  // namespace x86
