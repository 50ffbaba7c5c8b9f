// The emitter's jumps to labels and the patch that relies on their form.
#include "sh2/x86_emitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A jump to a label keeps its near form (E9 rel32) at any distance, even where a short jump
// would reach: code patched after it is made finds kJumpLength bytes of jump where the writer
// noted the displacement.
TEST(X86EmitterTest, AJumpToALabelIsItsNearFormAtAnyDistance) {
    struct Case {
        const char* what;
        int nopsBefore;  // between the label (bound first) and the jump
        int nopsAfter;   // between the jump and the label (bound last)
        int32_t displacement;
    };
    const Case cases[] = {
        {"to itself", 0, -1, -5},
        {"a little back", 3, -1, -8},
        {"to the next instruction", -1, 0, 0},
        {"a little on", -1, 7, 7},
        {"beyond a byte's reach", -1, 300, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x86::Emitter a;
        const x86::Label label = a.NewLabel();
        if (c.nopsBefore >= 0) a.Bind(label);
        for (int i = 0; i < c.nopsBefore; ++i) a.nop();
        const uint32_t at = a.Size();
        a.jmp(label);
        ASSERT_EQ(a.Size() - at, x86::kJumpLength);
        for (int i = 0; i < c.nopsAfter; ++i) a.nop();
        if (c.nopsAfter >= 0) a.Bind(label);
        ASSERT_TRUE(a.ResolveLabels());
        EXPECT_EQ(a.bytes[at], 0xE9);
        int32_t displacement;
        std::memcpy(&displacement, &a.bytes[at + 1], 4);
        EXPECT_EQ(displacement, c.displacement);
    }
}

// The patch takes the jump whose displacement it is given and nothing else.
TEST(X86EmitterTest, OverwriteJumpWithNopTakesOnlyAJumpToALabel) {
    x86::Emitter jump;
    const x86::Label after = jump.NewLabel();
    jump.nop();
    jump.jmp(after);
    const uint32_t place = jump.Size() - 4;
    jump.Bind(after);
    jump.ret();
    ASSERT_TRUE(jump.ResolveLabels());
    ASSERT_TRUE(x86::OverwriteJumpWithNop(jump.bytes.data() + place));
    EXPECT_EQ(jump.bytes, (std::vector<uint8_t>{0x90, 0x0F, 0x1F, 0x44, 0x00, 0x00, 0xC3}));

    // A call's and a conditional jump's displacements are not a jump's: left as they were.
    for (bool isCall : {true, false}) {
        SCOPED_TRACE(isCall ? "call" : "jcc");
        x86::Emitter other;
        const x86::Label label = other.NewLabel();
        if (isCall) other.call(label);
        else other.jcc(x86::kEqual, label);
        other.Bind(label);
        ASSERT_TRUE(other.ResolveLabels());
        const std::vector<uint8_t> before = other.bytes;
        EXPECT_FALSE(x86::OverwriteJumpWithNop(other.bytes.data() + other.Size() - 4));
        EXPECT_EQ(other.bytes, before);
    }
}

}  // namespace
