// The shared parts of the forms of several blocks (the region, the trace, the kept run): the
// blocks by their starts and branches, the guards, the way given up when one fails, the check
// of a block not filed yet and its slow way, the blocks written in order.
#include "sh2/translator/form_writer.h"

namespace loop_writing {

int FormWriter::BlockStartingAt(uint32_t address) const {
    for (size_t b = 0; b < regionBlocks.size(); ++b)
        if (start + 2 * regionBlocks[b].first == address) return int(b);
    return -1;
}

uint32_t FormWriter::BranchOf(RegionBlock block) const {
    const bool isDelayed = block.last > block.first && IsDelayedBranch(Sh2InstructionOfWord(words[block.last - 1]).kind);
    return isDelayed ? block.last - 1 : block.last;
}

void FormWriter::GuardJumps(int failed) {
    for (size_t b = 1; b < regionBlocks.size(); ++b) GuardJump(failed);
}

void FormWriter::GuardJump(int failed) {
    const int next = a.NewLabel();
    a.jmp(next);
    guardPlaces.push_back(a.Size() - 4);
    a.jmp(failed);
    a.Bind(next);
}

void FormWriter::EnterAndWriteBlocks(int dropped) {
    Enter();
    for (size_t b = 0; b < regionBlocks.size(); ++b) blockLabels.push_back(a.NewLabel());
    // A trace's filed block with a plain instruction has a way in that tests as well (HasTestedWayIn).
    testedLabels = blockLabels;
    for (size_t b = 0; b < regionBlocks.size(); ++b)
        if (HasTestedWayIn(b)) testedLabels[b] = a.NewLabel();
    if (testedLabels[0] != blockLabels[0]) a.jmp(testedLabels[0]);
    // In order, but where a trace's block goes on into one not written yet from its last
    // code (a select's way on), that block next, so that the code falls into it.
    isBlockWritten.assign(regionBlocks.size(), false);
    for (int b = 0; b >= 0;) {
        isBlockWritten[size_t(b)] = true;
        if (testedLabels[b] == blockLabels[b]) {
            a.Bind(blockLabels[b]);
            if (!isBlockFiled[size_t(b)]) EnterCheck(b);
        }
        const int chosen = WriteBlockOf(size_t(b));
        b = chosen >= 0 ? chosen : NextToWrite();
    }
    WriteAfterBlocks();
    a.Bind(dropped);
    GiveWay();
}

int FormWriter::NextToWrite() const {
    const auto found = std::find(isBlockWritten.begin(), isBlockWritten.end(), false);
    return found == isBlockWritten.end() ? -1 : int(found - isBlockWritten.begin());
}

void FormWriter::GiveWay() {
    StoreImmediate(kPc, slot->StartAddress());
    a.lea(rsi, RipTo(slotStart));
    Call(reinterpret_cast<const void*>(&Sh2ReplaceRunningLoop), kRdi);
    a.and_(dword[FieldAt(kSr)], -2);
    a.or_(dword[FieldAt(kSr)], Gp32(kT));
    a.add(rsp, 16);
    a.pop(r12);
    a.pop(r15);
    a.pop(rbx);
    a.ret();
}

void FormWriter::EnterCheck(size_t b) {
    const int slow = a.NewLabel(), code = a.NewLabel(), note = a.NewLabel();
    a.jmp(slow);
    const uint32_t checkPlace = a.Size() - 4;
    a.Bind(code);
    const RegionBlock block = regionBlocks[b];
    // The guard's place is read with the slow ways: a trace writes its guards after its blocks.
    slowWays.push_back([this, slow, code, note, block, checkPlace, b, state = StateForSlowWay()] {
        const uint32_t guardPlace = guardPlaces[b - 1];
        const MemoryState entry = StateAt(block, block.first);
        const uint32_t address = entry.pc;
        const int32_t count = int32_t(entry.count);
        a.Bind(slow);
        ResumeStateOfSlowWay(state);
        SettledWriteBack(count, 0, address);
        a.lea(rdi, RipTo(note));
        Call(reinterpret_cast<const void*>(&Sh2EnterInnerBlock), kRsi);
        AfterEnterCall(code, address, count);
        a.Bind(note);
        const int32_t at = int32_t(a.Size());
        const InnerBlockNote record{int32_t(checkPlace) - at, int32_t(guardPlace) - at, address,
                                    block.last - block.first + 1,
                                    IsAwaited(b) ? 1u : 0u};
        a.Raw(&record, sizeof record);
        for (uint32_t i = block.first; i <= block.last; ++i) a.Data16(uint16_t(words[i]));
    });
}

void FormWriter::AfterEnterCall(int code, uint32_t address, int32_t count) {
    const int out = a.NewLabel();
    a.test(eax, eax);
    a.jcc(kEqual, out);
    LoadKeptAfterCall(count);
    a.jmp(code);
    a.Bind(out);
    Chain(address);
}
}  // namespace loop_writing
