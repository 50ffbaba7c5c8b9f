#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "bus/system_bus.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"

// (vector, level) pairs, in the order they were requested.
using Requests = std::vector<std::pair<uint8_t, uint8_t>>;

inline Requests ListOf(const PendingInterruptList& list) {
    Requests out;
    for (PendingInterrupt p : list.Entries()) out.emplace_back(p.Vector(), p.Level());
    return out;
}

// The bus with a master and a slave (the master current), and the processors' interrupt lines recording what they receive.
class Sh2Rig : public ::testing::Test {
protected:
    Sh2Rig() {
        ConnectInputCaptureLines(*bus, &master, &slave);
        slave.isSlave = true;
        masterRequests().clear();
        slaveRequests().clear();
        // Wired as the machine wires them: both CPUs' modules and the master's capture to the
        // master, the slave's capture to the slave, the master's timer clock to itself.
        const auto toMaster = [](void*, uint8_t vector, uint8_t level) { masterRequests().emplace_back(vector, level); };
        const auto toSlave = [](void*, uint8_t vector, uint8_t level) { slaveRequests().emplace_back(vector, level); };
        master.moduleInterrupt.Connect(toMaster, nullptr);
        slave.moduleInterrupt.Connect(toMaster, nullptr);
        master.captureInterrupt.Connect(toMaster, nullptr);
        slave.captureInterrupt.Connect(toSlave, nullptr);
        master.timerInterrupt.Connect<&Sh2Processor::QueueInterrupt>(master);
    }

    static Requests& masterRequests() { static Requests requests; return requests; }
    static Requests& slaveRequests() { static Requests requests; return requests; }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    Sh2Processor master{bus.get()};
    Sh2Processor slave{bus.get()};
    Sh2Registers& masterRegisters = master;
};
