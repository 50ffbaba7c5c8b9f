#pragma once

#include <cstdint>

// The three bitwise operations of AND, OR, EOR, their immediate forms and the CCR and SR
// immediates.
namespace M68kCore {

enum class LogicOperation { And, Or, Eor };

template <LogicOperation Op>
constexpr uint32_t Combine(uint32_t destination, uint32_t source) {
    if constexpr (Op == LogicOperation::And)
        return destination & source;
    else if constexpr (Op == LogicOperation::Or)
        return destination | source;
    else
        return destination ^ source;
}

}  // namespace M68kCore
