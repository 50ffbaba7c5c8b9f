// A trace's select: both ways of a BF or BT made without a branch, T picking the values.
#include "sh2/translator/trace_writer.h"

namespace loop_writing {

bool TraceWriter::IsSelectable(uint32_t index) const {
    if (index >= length) return false;
    const Sh2Instruction& instruction = Sh2InstructionOfWord(words[index]);
    if (!instruction.MayLoop() || instruction.HasAccess() || instruction.NeedsCycles() || instruction.ReadsT() ||
        instruction.kind != kSh2KindPlain || instruction.op == Sh2Op::Clrt || instruction.op == Sh2Op::Sett)
        return false;
    for (const FieldUse& field : FieldsOf(words[index], instruction.uses))
        if (field.offset >= kSr) return false;
    return true;
}

TraceWriter::Arm TraceWriter::WalkArm(uint32_t address) const {
    Arm arm;
    uint32_t counted = 0;
    for (int step = 0; step < 4; ++step) {
        arm.at.push_back(address);
        arm.counted.push_back(counted);
        const uint32_t index = (address - start) / 2;
        if (address < start || index >= length) return arm;
        const uint32_t word = words[index];
        if (Sh2OpOf(word) == Sh2Op::Bra) {
            if (!IsSelectable(index + 1)) return arm;
            arm.indices.push_back(index + 1);
            arm.costs.push_back(2);
            counted += 2;
            address = Target12(word, address);
            continue;
        }
        if (!IsSelectable(index)) return arm;
        arm.indices.push_back(index);
        arm.costs.push_back(1);
        ++counted;
        address += 2;
    }
    arm.at.push_back(address);
    arm.counted.push_back(counted);
    return arm;
}

bool TraceWriter::PlanSelect(uint32_t branchAt, SelectPlan& plan) {
    const uint32_t at = start + 2 * branchAt;
    plan.arms[0] = WalkArm(at + 2);  // not taken
    plan.arms[1] = WalkArm(Target8(words[branchAt], at));  // taken
    if (!FindJoin(plan) || !AreWaysFiled(plan)) return false;
    MadeBeforeJoin(plan);
    if (!PlanTail(plan)) return false;
    // A T that the ways set is dead: the instructions after the join set it before they read it.
    if (plan.writesT && !plan.isTSetFirst) return false;
    // A way that writes only registers the other writes too runs in place, last: its
    // registers then hold its values, and T picks the other's. The other way (each way,
    // where neither runs in place) runs first, from the values before both, into a host
    // register of its own for each register it writes.
    const uint32_t* writes = plan.writes;
    plan.inPlace = !(writes[0] & ~writes[1]) ? 0 : !(writes[1] & ~writes[0]) ? 1 : -1;
    plan.armWrites = plan.inPlace >= 0 ? __builtin_popcount(writes[1 - plan.inPlace])
                                       : __builtin_popcount(writes[0]) + __builtin_popcount(writes[1]);
    if (plan.armWrites > int(std::size(kArmRegisters))) return false;
    // A way that is one ADD #1 or ADD #-1, against one that writes no register (a count
    // kept where a test holds): the carry takes T's pick and adc or sbb adds it, with no
    // copy of the register and no pick of it.
    if (plan.inPlace >= 0 && !writes[plan.inPlace] && plan.made[1 - plan.inPlace].size() == 1) {
        const uint32_t word = words[plan.made[1 - plan.inPlace][0]];
        if (Sh2OpOf(word) == Sh2Op::AddImmediate && (int8_t(word) == 1 || int8_t(word) == -1)) plan.stepped = 1 - plan.inPlace;
    }
    for (int way = 0; way < 2; ++way) plan.totals[way] = plan.arms[way].counted[plan.joinIn[way]] + plan.tailLength;
    return true;
}

bool TraceWriter::FindJoin(SelectPlan& plan) const {
    // The join: the first address the taken way passes that the other passes too.
    const Arm* arms = plan.arms;
    for (size_t j = 0; j < arms[1].at.size(); ++j) {
        const auto found = std::find(arms[0].at.begin(), arms[0].at.end(), arms[1].at[j]);
        if (found == arms[0].at.end()) continue;
        plan.joinIn[0] = size_t(found - arms[0].at.begin());
        plan.joinIn[1] = j;
        plan.join = arms[1].at[j];
        return true;
    }
    return false;
}

bool TraceWriter::AreWaysFiled(const SelectPlan& plan) {
    // Every block the ways enter is filed, so that the copies run as their blocks. Those
    // not filed yet are awaited: once one is, the trace is translated again.
    bool isEveryWayFiled = true;
    for (int way = 0; way < 2; ++way)
        for (size_t j = 0; j <= plan.joinIn[way]; ++j) {
            const int block = BlockStartingAt(plan.arms[way].at[j]);
            if (block < 0 || isBlockFiled[size_t(block)]) continue;
            isAwaitedBySelect[size_t(block)] = true;
            isEveryWayFiled = false;
        }
    return isEveryWayFiled;
}

void TraceWriter::MadeBeforeJoin(SelectPlan& plan) const {
    // The instructions of each arm before the join, the registers each writes, and T; the
    // counts at each way's block ends before the join: past each BRA's slot.
    for (int way = 0; way < 2; ++way) {
        const Arm& arm = plan.arms[way];
        const uint32_t count = arm.counted[plan.joinIn[way]];
        // The instructions made before the join: those the arm made while counting up to it.
        uint32_t counted = 0;
        for (size_t i = 0; i < arm.indices.size() && counted < count; ++i) {
            const uint32_t index = arm.indices[i];
            const uint32_t word = words[index];
            counted += arm.costs[i];
            if (arm.costs[i] == 2) plan.blockEnds[way].push_back(counted);
            plan.made[way].push_back(index);
            plan.writes[way] |= Sh2LoopWrittenRegisters(word);
            plan.writesT = plan.writesT || Sh2InstructionOfWord(word).SetsT();
        }
    }
}

bool TraceWriter::TakesAfterJoin(SelectPlan& plan, uint32_t index) const {
    // A register instruction, or a load through a register nothing before it writes (so that
    // its address is known at the start).
    if (index >= length) return false;
    const uint32_t word = words[index];
    const Sh2Instruction& instruction = Sh2InstructionOfWord(word);
    const Sh2Op op = instruction.op;
    const bool isLoad = op == Sh2Op::MovBLoad || op == Sh2Op::MovWLoad || op == Sh2Op::MovLLoad ||
                        op == Sh2Op::MovBLoadPostIncrement || op == Sh2Op::MovWLoadPostIncrement ||
                        op == Sh2Op::MovLLoadPostIncrement;
    if (!IsSelectable(index) && !(isLoad && !(plan.writtenBefore >> (word >> 4 & 0xF) & 1))) return false;
    if (isLoad) plan.loads.push_back(index);
    if (!plan.isTSeen && (instruction.ReadsT() || instruction.SetsT())) {
        plan.isTSeen = true;
        plan.isTSetFirst = !instruction.ReadsT();
    }
    plan.writtenBefore |= Sh2LoopWrittenRegisters(word);
    return true;
}

bool TraceWriter::PlanTail(SelectPlan& plan) {
    // The instructions from the join to the next branch and its slot.
    plan.joinIndex = (plan.join - start) / 2;
    plan.writtenBefore = plan.writes[0] | plan.writes[1];
    uint32_t& end = plan.end;
    for (end = plan.joinIndex;; ++end) {
        if (end >= length || end - plan.joinIndex > 8) return false;
        if (!Sh2InstructionOfWord(words[end]).MayLoop()) break;
        if (!TakesAfterJoin(plan, end)) return false;
    }
    // The branch at `end`, and its way on inside the trace.
    const uint32_t endWord = words[end];
    plan.endOp = Sh2OpOf(endWord);
    plan.endAt = start + 2 * end;
    plan.tailLength = end - plan.joinIndex + 1;
    if (plan.endOp == Sh2Op::Bf || plan.endOp == Sh2Op::Bt) {
        if (BlockStartingAt(plan.endAt + 2) < 0 || BlockStartingAt(Target8(endWord, plan.endAt)) < 0 || !EndsPlainBlock(end))
            return false;
        plan.onward = DecisionAt(end);
        return true;
    }
    if (plan.endOp != Sh2Op::Bra && plan.endOp != Sh2Op::Bsr && plan.endOp != Sh2Op::Rts) return false;
    if (!TakesAfterJoin(plan, end + 1)) return false;
    plan.tailLength += 1;
    const uint32_t target = plan.endOp == Sh2Op::Rts ? ReturnAddress() : Target12(endWord, plan.endAt);
    if (plan.endOp == Sh2Op::Rts && !target) return false;
    if (BlockStartingAt(target) < 0) return false;
    plan.onwardBlock = BlockStartingAt(target);
    plan.onward = blockLabels[size_t(plan.onwardBlock)];
    plan.endsInRts = plan.endOp == Sh2Op::Rts;
    return true;
}

uint32_t TraceWriter::Select(uint32_t branchAt, bool isBt, SelectEntry entry) {
    SelectPlan plan;
    if (!PlanSelect(branchAt, plan)) return 0;
    const uint32_t end = plan.end;
    const Sh2Op endOp = plan.endOp;
    // The tests that nothing stops the ways. No interrupt is taken in them: a decision is
    // reached only from a block end that went on without the arrival, so the ways' tests
    // would find what the test before them found (TraceBlock).
    // The count the ways need left: the longer way's, and where the branch after the join
    // makes a select too (in this one's way on), its longer way's, which this check covers.
    uint32_t needed = std::max(plan.totals[0], plan.totals[1]);
    const bool isInner = (endOp == Sh2Op::Bf || endOp == Sh2Op::Bt) && !isSelectInSelect;
    uint32_t innerNeeded = 0;
    if (isInner) {
        isSelectInSelect = true;
        innerNeeded = Select(end, endOp == Sh2Op::Bt, {.isPlanned = true});
        isSelectInSelect = false;
        needed += innerNeeded;
    }
    if (entry.isPlanned) return needed;
    hasSelect = true;
    // The T-setter waits past the ways where the way in place leaves the registers it reads
    // alone (the other writes host registers of its own); else it comes first, and the
    // picks test T.
    int deferredT = entry.deferredT;
    if (deferredT >= 0 && plan.inPlace >= 0 && (RegistersUsedBy(words[deferredT], kSh2Read) & plan.writes[plan.inPlace]))
        MakeDeferredT(std::exchange(deferredT, -1));
    const int branchy = entry.branchy >= 0 ? entry.branchy : a.NewLabel();
    // Where the way in left its block's count to the select's, the tests' way to the
    // branches takes it first.
    const int notMade = entry.counted ? a.NewLabel() : branchy;
    SelectTests(plan, notMade);
    // The tests changed ecx; each way starts from what is known before them, and after
    // them nothing is known.
    ForgetOffsetInRcx();
    const HostValues beforeWays = KnownHostValues();
    std::array<int, 16> places[2];
    SelectWays(plan, beforeWays, places);
    ForgetHostValues();
    // T picks each register's value and the count: from the flags of the T-setter that
    // waited, else after test r12d, r12d.
    const int setT = MakeDeferredT(deferredT);
    const Condition isT = setT >= 0 ? Condition(setT) : kNotEqual;
    const Condition taken = isBt ? isT : Inverse(isT);
    SelectPicks(plan, places, isBt, setT >= 0, taken);
    SelectCount(plan, isBt, entry.counted, taken);
    SelectJoinOnward(plan, isInner && innerNeeded, entry.branchy >= 0);
    if (entry.branchy < 0) {
        if (entry.counted) {
            a.Bind(notMade);
            a.sub(Gp32(kInstructionsLeft), int32_t(entry.counted));
        }
        a.Bind(branchy);
    } else if (entry.counted) {
        slowWays.push_back([this, notMade, branchy, counted = entry.counted, deferredT] {
            a.Bind(notMade);
            MakeDeferredT(deferredT);
            a.sub(Gp32(kInstructionsLeft), int32_t(counted));
            a.jmp(branchy);
        });
    }
    RestoreHostValues(beforeWays);
    return needed;
}

void TraceWriter::SelectTests(const SelectPlan& plan, int notMade) {
    if (plan.endsInRts && !IsPrAtReturn()) {
        a.cmp(dword[FieldAt(SH2_PR_FIELD)], Imm32{int32_t(ReturnAddress())});
        a.jcc(kNotEqual, notMade);
    }
    for (const uint32_t index : plan.loads) {
        DecodeOffset({int(words[index] >> 4 & 0xF)});
        a.cmp(ecx, Imm32{int32_t(kWorkRamHighSize - Sh2InstructionOfWord(words[index]).access.bytes)});  // the last offset read in place
        a.jcc(kAbove, notMade);
    }
}

void TraceWriter::SelectWays(const SelectPlan& plan, const HostValues& beforeWays, std::array<int, 16> (&places)[2]) {
    int next = 0;
    places[0].fill(-1);
    places[1].fill(-1);
    const int inPlace = plan.inPlace;
    for (const int way : {inPlace == 0 ? 1 : 0, inPlace == 0 ? 0 : 1}) {
        if (way == plan.stepped) continue;
        for (int r = 0; r < 16 && way != inPlace; ++r) {
            if (!(plan.writes[way] >> r & 1)) continue;
            places[way][r] = kArmRegisters[next++];
            if (IsReadInArm(plan.made[way], r)) a.mov(Gp32(places[way][r]), OperandOf(PlaceOf(uint8_t(r * 4))));
        }
        armPlaces = &places[way];
        RestoreHostValues(beforeWays);
        MemoryState memory{start, 0};
        for (const uint32_t index : plan.made[way]) Instruction(index, memory);
        armPlaces = nullptr;
    }
}

void TraceWriter::SelectPicks(const SelectPlan& plan, const std::array<int, 16> (&places)[2], bool isBt, bool isTInFlags,
                             Condition taken) {
    const int stepped = plan.stepped, inPlace = plan.inPlace;
    if (stepped >= 0) {
        // The carry set where the stepped way is the one T picks: the taken way's at T set
        // for BT, at T clear for BF.
        const uint32_t word = words[plan.made[stepped][0]];
        if ((stepped == 1) == isBt) CarryIsT();
        else a.cmp(Gp32(kT), int32_t(1));  // the carry is T clear
        a.alu(int8_t(word) == 1 ? Alu::kAdc : Alu::kSbb, OperandOf(Rn(word)), int32_t(0));
        return;
    }
    if (!isTInFlags) a.test(Gp32(kT), Gp32(kT));
    for (int r = 0; r < 16; ++r) {
        if (!((plan.writes[0] | plan.writes[1]) >> r & 1)) continue;
        const Place place = PlaceOf(uint8_t(r * 4));
        const int target = place.IsRegister() ? place.reg : kRax;
        if (!place.IsRegister()) a.mov(eax, OperandOf(place));
        if (inPlace >= 0) {
            // The register holds the way in place's value; the other way's where T picks it.
            a.cmov(inPlace == 0 ? taken : Inverse(taken), Gp32(target), Gp32(places[1 - inPlace][r]));
        } else if (places[0][r] >= 0 && places[1][r] >= 0) {
            a.mov(Gp32(target), Operand(Gp32(places[0][r])));
            a.cmov(taken, Gp32(target), Gp32(places[1][r]));
        } else if (places[0][r] >= 0) {
            a.cmov(Inverse(taken), Gp32(target), Gp32(places[0][r]));
        } else {
            a.cmov(taken, Gp32(target), Gp32(places[1][r]));
        }
        if (!place.IsRegister()) a.mov(OperandOf(place), eax);
    }
}

void TraceWriter::SelectCount(const SelectPlan& plan, bool isBt, int32_t counted, Condition taken) {
    const uint32_t* totals = plan.totals;
    const int stepped = plan.stepped;
    const int32_t longer = int32_t(totals[1]) - int32_t(totals[0]);  // the taken way's count over the other's
    if (longer >= -1 && longer <= 1) {
        // T (0 or 1 in r12d) moves the count from one way's to the other's: the count at T
        // clear, less or plus T, made in eax off the count's chain of block ends, then one
        // change of r15d.
        const int32_t atClear = int32_t(isBt ? totals[0] : totals[1]) + counted;
        if (longer) {
            const bool lessT = isBt ? longer > 0 : longer < 0;
            const int32_t displacement = lessT ? atClear : -atClear;
            a.lea(eax, (Gp64(kT) + displacement).WithDisplacement());  // r12 +- count
            if (lessT) a.sub(Gp32(kInstructionsLeft), eax);
            else a.add(Gp32(kInstructionsLeft), eax);
        } else {
            a.sub(Gp32(kInstructionsLeft), int32_t(atClear));
        }
    } else {
        LeaFromRegister(kRax, kInstructionsLeft, -int32_t(totals[1]) - counted);
        LeaFromRegister(kInstructionsLeft, kInstructionsLeft, -int32_t(totals[0]) - counted);
        // A stepped way's carry left the flags T's compare with 1: test T again.
        if (stepped >= 0) a.test(Gp32(kT), Gp32(kT));
        const Condition countTaken = stepped >= 0 ? (isBt ? kNotEqual : kEqual) : taken;
        a.cmov(countTaken, Gp32(kInstructionsLeft), Operand(eax));
    }
    if (!TakesStepsAtOnce()) return;
    // Each way's blocks, the last ending at the branch after the join.
    std::vector<uint32_t> lengths[2];
    for (int way = 0; way < 2; ++way) {
        std::vector<uint32_t> ends = plan.blockEnds[way];
        ends.push_back(totals[way]);
        uint32_t before = 0;
        for (const uint32_t count : ends) lengths[way].push_back(count - std::exchange(before, count));
    }
    CountTakenSteps(lengths, isBt);
}

void TraceWriter::SelectJoinOnward(const SelectPlan& plan, bool isInnerMade, bool isEnteredOutOfLine) {
    // The instructions after the join, once, and on; their loads read in place, as tested,
    // the last one tested from ecx where the ways left it.
    const bool keepsRcx = plan.armWrites < 3;
    if (keepsRcx && !plan.loads.empty()) NoteOffsetInRcx({int(words[plan.loads.back()] >> 4 & 0xF)});
    testedLoads = &plan.loads;
    MemoryState memory{plan.join, 0};
    for (uint32_t index = plan.joinIndex; index < plan.end; ++index) Instruction(index, memory);
    if (plan.endOp == Sh2Op::Bsr) StoreImmediate(SH2_PR_FIELD, plan.endAt + 4);
    if (plan.endOp == Sh2Op::Bra || plan.endOp == Sh2Op::Bsr || plan.endOp == Sh2Op::Rts) Instruction(plan.end + 1, memory);
    testedLoads = nullptr;
    if (isInnerMade) {
        // The select of the decision there, once more here (but no further), so that the
        // way through both makes no jump between them; where it is not made, on into that
        // decision. This one's check covered its count.
        isSelectInSelect = true;
        ForgetHostValues();
        Select(plan.end, plan.endOp == Sh2Op::Bt, {.branchy = plan.onward});
        isSelectInSelect = false;
    } else if (isEnteredOutOfLine && plan.onwardBlock >= 0 && !isBlockWritten[size_t(plan.onwardBlock)] && chosenNext < 0) {
        chosenNext = plan.onwardBlock;  // written next, after this code
    } else {
        a.jmp(plan.onward);
    }
}

void TraceWriter::CountTakenSteps(std::vector<uint32_t> (&lengths)[2], bool isBt) {
    for (int way = 0; way < 2; ++way)
        lengths[way].insert(lengths[way].begin(), lengths[1 - way].size() - std::min(lengths[1 - way].size(), lengths[way].size()), 0);
    for (size_t i = 0; i < lengths[0].size(); ++i) {
        const int32_t notTaken = int32_t(lengths[0][i]), taken = int32_t(lengths[1][i]);
        if (notTaken == taken) {
            if (taken) CountTakenStep(uint32_t(taken));
            continue;
        }
        // eax = the length at T clear + T times the difference: BT is taken at T set, BF at T clear.
        const int32_t atClear = isBt ? notTaken : taken, atSet = isBt ? taken : notTaken;
        a.imul(eax, Gp32(kT), int8_t(atSet - atClear));  // the difference
        if (atClear) a.add(eax, int32_t(atClear));
        a.sub(Gp32(kInstructionsToStep), eax);
        StepOnBorrow();
    }
}

bool TraceWriter::IsReadInArm(const std::vector<uint32_t>& indices, int r) const {
    for (const uint32_t index : indices) {
        bool isUsed = false;
        for (const FieldUse& field : FieldsOf(words[index], Sh2InstructionOfWord(words[index]).uses)) {
            if (field.offset != r * 4) continue;
            if (field.use & kSh2Read) return true;
            isUsed = true;
        }
        if (isUsed) return false;
    }
    return true;
}

bool TraceWriter::EndsPlainBlock(uint32_t index) const {
    for (const RegionBlock& block : regionBlocks) {
        if (block.last != index) continue;
        for (uint32_t i = block.first; i < index; ++i)
            if (Sh2InstructionOfWord(words[i]).kind == kSh2KindPlain) return true;
    }
    return false;
}

}  // namespace loop_writing
