/*
 * Traces and pauses one CPU at its breakpoints, holding the calling thread inside the hook until
 * another thread sets continueRequested. breakRequested is not cleared here, so after a continue
 * the next instruction of debugCpu stops again.
 */
#include "sh2/debugger.h"

#include <chrono>
#include <deque>
#include <thread>

#include "sh2/sh2_processor.h"

namespace {

void FollowDebugCpu(Sh2Debugger& debugger, Sh2Processor& cpu, uint32_t pc) {
    if (debugger.breakpointsA.Contains(pc)) {
        debugger.breakRequested = true;
        debugger.dumpHistory = true;
    }
    if (!debugger.breakRequested) return;
    if (debugger.dumpHistory.exchange(false)) {
        for (uint32_t address : cpu.pcHistory) cpu.TraceInstruction(address);
    }
    cpu.TraceInstruction(pc);
    while (!debugger.continueRequested) std::this_thread::sleep_for(std::chrono::milliseconds(16));
    debugger.continueRequested = false;
}

}  // namespace

int RunSh2DebuggerHook(Sh2Debugger& debugger, Sh2Processor* runningCpu, uint32_t pc) {
    if (runningCpu == nullptr) return 0;
    if (runningCpu == debugger.debugCpu) FollowDebugCpu(debugger, *runningCpu, pc);
    std::deque<uint32_t>& history = runningCpu->pcHistory;
    // The PC joins after the tracing, so the history dump does not include the current step.
    if (history.size() >= kSh2PcHistoryLength) history.pop_front();
    history.push_back(pc);
    return 0;
}
