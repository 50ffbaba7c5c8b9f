#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "bus/system_bus.h"
#include "sh2/block_cache.h"
#include "sh2/interrupt_queue.h"
#include "sh2/sh2_processor.h"
#include "sh2/sh2_registers.h"
#include "sh2/template_table.h"

// One SH-2 on a bus of its own, whose register file either engine can run.
// With a recompiler, which runs the CPU's blocks.
struct CpuRig {
    explicit CpuRig(Sh2Recompiler* recompiler = nullptr) {
        ConnectInputCaptureLines(*bus, cpu.get(), nullptr);
        if (recompiler) recompiler->Attach(*cpu);
    }

    // Code in the BIOS image (read-only to the SH-2, so no store of the code under test can
    // change it) or, at any other address, written through the bus.
    void StoreCode(uint32_t address, const std::vector<uint16_t>& words) {
        for (uint16_t word : words) {
            if (address < SystemBus::kBiosSize) {
                bus->StoreBiosByte(address, uint8_t(word >> 8));
                bus->StoreBiosByte(address + 1, uint8_t(word));
            } else {
                bus->Write(address, word, kSizeWord);
            }
            address += 2;
        }
    }

    // One block on the recompiled engine, as the frame loop runs it.
    void RunBlock() { cpu->recompiler->RunBlock(*cpu); }
    // One instruction on the interpreter.
    void Step() { cpu->StepMaster(); }

    std::unique_ptr<SystemBus> bus = std::make_unique<SystemBus>();
    std::unique_ptr<Sh2Processor> cpu = std::make_unique<Sh2Processor>(bus.get());
    Sh2Registers& registers = *cpu;
};

// A test with a recompiler whose block cache is freshly mapped.
class RecompilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_NE(jit->Reset(&error), nullptr) << error;
    }

    // A fresh recompiler made with `switches`, its cache mapped, that runs the CPUs of `rigs`.
    void Remake(const Sh2TranslationSwitches& switches, std::initializer_list<CpuRig*> rigs) {
        jit = std::make_unique<Sh2Recompiler>(switches);
        ASSERT_NE(jit->Reset(), nullptr);
        for (CpuRig* rig : rigs) jit->Attach(*rig->cpu);
    }

    // Runs `body` once on blocks of each form of the pieces, T kept in a host register and T
    // kept in SR, each time on a fresh recompiler made with `switches` but for that, which
    // runs the CPUs of `rigs`.
    template <typename Body>
    void ForEachPieceForm(Body body, std::initializer_list<CpuRig*> rigs = {}, Sh2TranslationSwitches switches = {}) {
        for (const bool keepsT : {true, false}) {
            SCOPED_TRACE(keepsT ? "T in a host register" : "T in SR");
            switches.keepTInRegister = keepsT;
            Remake(switches, rigs);
            body();
        }
    }

    std::unique_ptr<Sh2Recompiler> jit = std::make_unique<Sh2Recompiler>();
};
