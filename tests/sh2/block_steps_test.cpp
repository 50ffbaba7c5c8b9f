// A block run on the interpreter's steps (StepBlock) against the same block translated: the
// shapes where the recompiled engine has rules of its own (the interrupt test's place, SLEEP,
// MAC.W's mark, invalid words, delay slots without an instruction or with a branch in them,
// the code limit) end with the same registers, PC, count and memory.
#include <vector>

#include "sh2/block_steps.h"
#include "tests/sh2/recompiler_differential.h"
#include "tests/sh2/sh2_encoder.h"

namespace {

// Vector n is read from kVbr + 4 * n: the queued request's 0x40 lies at 0x06000100, TRAPA 0x20's
// at 0x06000080.
constexpr uint32_t kVbr = 0x06000000;
constexpr uint32_t kHandler = 0x06000800;
constexpr uint32_t kStack = EnginePair::kDataWindow + 0x1000;
constexpr uint32_t kData = EnginePair::kDataWindow + 0x100;
// After LDC and STS an SH-2 takes no interrupt until the next instruction has run, so these two
// move the place of the interrupt test.
constexpr uint16_t kLdcGbr = 0x451E;   // LDC R5, GBR
constexpr uint16_t kStsMacl = 0x061A;  // STS MACL, R6

struct Shape {
    const char* name;
    std::vector<uint16_t> code;
    // T is bit 0, S bit 1 and the interrupt mask bits 4 to 7: 1 makes BT take its branch, 2 makes
    // MAC.W saturate, and 0xF0 masks a request of level 5.
    uint32_t sr = 0;
    uint8_t level = 0;  // of a request waiting at the start, 0 for none
};

// Puts `after` behind `count` NOPs: 398 of them with a branch and its slot come to 400 words, as
// long as Nops(400).
std::vector<uint16_t> Nops(size_t count, std::vector<uint16_t> after = {}) {
    std::vector<uint16_t> code(count, enc::Nop());
    code.insert(code.end(), after.begin(), after.end());
    return code;
}

// Displacements count words from the branch's address plus 4: Bra(0x1E) as the first word and
// Bra(0x1D) as the second both reach 0x40 past the start, and Bf(-3) as the second goes back to
// the start. A bare 0 at the end is an invalid word that closes the block.
const Shape kShapes[] = {
    {"an interrupt after the first plain instruction", {enc::AddImmediate(1, 1), enc::AddImmediate(1, 2), 0}, 0, 5},
    {"the mask refuses it", {enc::AddImmediate(1, 1), enc::AddImmediate(1, 2), 0}, 0xF0, 5},
    {"LDC first: the test after the next", {kLdcGbr, enc::AddImmediate(1, 1), enc::Bt(0x10)}, 0, 5},
    {"transfers and BF back: the test at the end", {enc::LdsMacl(5), enc::Bf(-3)}, 0, 5},
    {"BRA alone, the test where it goes", {enc::Bra(0x1E), enc::Nop()}, 0, 5},
    {"a transfer in the slot: no test", {enc::LdsMacl(5), enc::Bra(0x1D), kStsMacl}, 0, 5},
    {"SLEEP with nothing waiting", {enc::AddImmediate(1, 1), enc::Sleep(), enc::AddImmediate(1, 2)}},
    {"SLEEP takes a waiting request", {enc::Sleep(), enc::AddImmediate(1, 2)}, 0, 5},
    {"SLEEP in a slot", {enc::Bra(0x10), enc::Sleep()}, 0},
    {"MAC.W saturating with S set", {enc::MacW(2, 3), enc::MacW(2, 3), 0}, 2},
    {"MAC.W without S", {enc::MacW(2, 3), enc::MacW(2, 3), 0}, 0},
    {"an invalid word ends the block", {enc::AddImmediate(1, 1), 0x0000, enc::AddImmediate(1, 2)}, 0, 5},
    {"a slot without an instruction: no branch", {enc::Bra(0x10), 0xFFFF, enc::AddImmediate(1, 2)}},
    {"BT/S not taken", {enc::BtS(0x10), enc::AddImmediate(1, 2), enc::AddImmediate(1, 3)}},
    {"BT taken in a BRA's slot", {enc::Bra(0x10), enc::Bt(0x20)}, 1},
    {"BT not taken in a BRA's slot", {enc::Bra(0x10), enc::Bt(0x20)}, 0},
    {"BT/S not taken in a BRA's slot", {enc::Bra(0x10), enc::BtS(0x20), enc::AddImmediate(1, 2)}, 0},
    {"BF/S taken in a BRA's slot", {enc::Bra(0x10), enc::BfS(0x20), enc::AddImmediate(1, 2)}, 0},
    {"BRA in a BRA's slot", {enc::Bra(0x10), enc::Bra(0x30), enc::AddImmediate(1, 2)}},
    {"TRAPA in a BRA's slot", {enc::Bra(0x10), enc::Trapa(0x20)}},
    {"BSR and RTS", {enc::Bsr(0x10), enc::AddImmediate(1, 2)}},
    {"TRAPA", {enc::AddImmediate(1, 1), enc::Trapa(0x20)}, 0, 5},
    {"a store before an exit", {enc::MovLStore(1, 4), enc::Bra(0x10), enc::Nop()}},
    {"400 NOPs end at the code limit", Nops(400)},
    {"398 NOPs and a branch at the limit", Nops(398, {enc::Bra(0x10), enc::Div1(2, 3)})},
};

class BlockStepsTest : public RecompilerTest {};

TEST_F(BlockStepsTest, ABlockStepsAsItRunsTranslated) {
    ForEachPieceForm([&] {
        // One pair of engines serves the whole table, so registers, operands and vectors are set
        // anew for each shape.
        EnginePair engines(*jit);
        CpuRig& stepped = engines.interpreter;
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE(shape.name);
            engines.StoreCode(shape.code);
            Sh2Registers state{};
            state.SR = shape.sr;
            state.VBR = kVbr;
            state.R[15] = kStack;
            // Both MAC.W operands are 0x7FFF: the product 0x3FFF0001 added to the MACL below gives
            // 0xBFFEFF01, past 0x7FFFFFFF, so S already matters at the first MAC.W.
            state.R[2] = state.R[3] = kData;
            state.R[4] = kData + 0x40;
            state.R[1] = 0x12345678;
            state.MACL = 0x7FFFFF00;
            engines.SetState(state);
            for (CpuRig* rig : {&engines.recompiler, &stepped}) {
                rig->bus->Write(kData, 0x7FFF7FFF, kSizeLong);
                rig->bus->Write(kVbr + 0x40 * 4, kHandler, kSizeLong);
                rig->bus->Write(kVbr + 0x20 * 4, kHandler + 0x100, kSizeLong);
                rig->cpu->engine = Sh2Engine::Recompiler;
                if (shape.level) rig->cpu->QueueInterrupt(0x40, shape.level);
            }
            // Counted from 0, so that the count handed to Differences below is this block's alone.
            stepped.cpu->cycles = 0;
            engines.RunRecompiler();
            StepBlock(*stepped.cpu);
            EXPECT_EQ(engines.Differences(stepped.cpu->PC, stepped.cpu->cycles), "");
            // Shows when one engine took the request and the other left it waiting.
            EXPECT_EQ(stepped.cpu->pending, engines.recompiler.cpu->pending);
        }
    });
}

}  // namespace
