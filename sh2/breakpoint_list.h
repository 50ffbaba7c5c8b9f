#pragma once

#include <cstdint>
#include <vector>

// SH-2 addresses the debugger hook stops at.
class BreakpointList {
public:
    virtual ~BreakpointList() = default;

    void Add(uint32_t address) { addresses.push_back(address); }
    // 1 when the address is in the list, searched from the first element; else 0.
    int Contains(uint32_t address) const;
    bool IsEmpty() const { return addresses.empty(); }

private:
    std::vector<uint32_t> addresses;
};
