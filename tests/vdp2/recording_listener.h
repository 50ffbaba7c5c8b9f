#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "vdp2/vdp2.h"
#include "vdp2/vdp2_listener.h"

// Records every notification, with the memory byte at the written offset as it was when the
// notification came (so a test sees whether it came before the store).
class RecordingListener : public Vdp2Listener {
public:
    struct Call {
        std::string kind;
        uint32_t offset, value;
        int size;
        uint8_t byteBefore;

        bool operator==(const Call&) const = default;
        friend void PrintTo(const Call& call, std::ostream* out) {
            *out << call.kind << " " << std::hex << call.offset << " " << call.value << " size " << call.size
                 << " before " << int(call.byteBefore);
        }
    };

    explicit RecordingListener(Vdp2& vdp2) : vdp2(vdp2) { vdp2.listener = this; }

    void SetFrameWait(int32_t) override {}
    void SetCharPatternCheck(int32_t) override {}
    void WindowsChanged() override { ++windowsChanged; }
    void VramWritten(uint32_t offset, uint32_t value, int size) override {
        calls.push_back({"vram", offset, value, size, vdp2.Vram()[offset]});
    }
    void CramWritten(uint32_t offset, uint32_t value, int size) override {
        calls.push_back({"cram", offset, value, size, vdp2.Cram()[offset]});
    }

    Vdp2& vdp2;
    std::vector<Call> calls;
    int windowsChanged = 0;
};
