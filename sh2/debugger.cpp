#include "sh2/debugger.h"

#include <chrono>
#include <thread>

#include "sh2/sh2_processor.h"

int RunSh2DebuggerHook(Sh2Debugger& debugger, Sh2Processor* runningCpu, uint32_t pc) {
    if (runningCpu == nullptr || runningCpu != debugger.debugCpu) return 0;
    if (debugger.breakpointsA.Contains(pc)) {
        debugger.breakRequested = true;
        debugger.dumpHistory = true;
    }
    if (!debugger.breakRequested) return 0;
    if (debugger.dumpHistory.exchange(false)) {
        for (uint32_t address : runningCpu->pcHistory) runningCpu->TraceInstruction(address);
    }
    runningCpu->TraceInstruction(pc);
    while (!debugger.continueRequested) std::this_thread::sleep_for(std::chrono::milliseconds(16));
    debugger.continueRequested = false;
    return 0;
}
