// A small program as compiled C looks to a CPU: short blocks ending in branches on the data,
// table reads by index, calls and returns with registers saved on the stack. Four parts: a
// list built and walked through pointers, a switch-driven state machine, a table-driven
// checksum and a recursive walk of an implicit tree. Built for the SH-2 by the cross compiler
// and natively for the host; the table holds host-order longs on either.
#include "compiled_c.h"

#define TABLE_LONGS 4096
#define NODE_COUNT 512

struct Node {
    struct Node* next;
    uint32_t key;
};

struct Scratch {
    struct Node nodes[NODE_COUNT];
    uint32_t counts[16];
};

_Static_assert(sizeof(struct Scratch) <= COMPILED_C_SCRATCH_BYTES, "the scratch area is too small");

// The CRC-32 of one nibble.
static const uint32_t kNibbleCrc[16] = {
    0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
    0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C,
};

__attribute__((noinline)) static uint32_t Mix(uint32_t a, uint32_t b) {
    a ^= b;
    return (a << 4) + (a >> 3) + b;
}

// Links the nodes in the order of a full-period step through them and walks the list once.
__attribute__((noinline)) static uint32_t WalkList(const uint32_t* table, struct Scratch* scratch) {
    struct Node* nodes = scratch->nodes;
    for (uint32_t i = 0; i < NODE_COUNT; ++i) {
        nodes[i].key = table[i * 7 & (TABLE_LONGS - 1)];
        nodes[i].next = &nodes[(i * 37 + 11) & (NODE_COUNT - 1)];
    }
    uint32_t sum = 0;
    uint32_t marked = 0;
    const struct Node* node = &nodes[0];
    for (uint32_t i = 0; i < NODE_COUNT; ++i) {
        const uint32_t key = node->key;
        if (key & 1)
            sum += key;
        else
            sum ^= key >> 3;
        if (key & 0x100) ++marked;
        node = node->next;
    }
    return sum + marked;
}

// The state after each state, by bits 24 and 25 of the input long.
static const uint8_t kNextState[8][4] = {
    {1, 2, 4, 7}, {0, 3, 5, 2}, {6, 1, 3, 0}, {2, 7, 0, 4},
    {5, 0, 1, 6}, {3, 4, 7, 1}, {7, 5, 2, 3}, {4, 6, 0, 5},
};

// Each state does its small piece of work on the input long, then moves on by the table.
__attribute__((noinline)) static uint32_t RunStateMachine(const uint32_t* table, struct Scratch* scratch) {
    uint32_t* counts = scratch->counts;
    for (int i = 0; i < 16; ++i) counts[i] = 0;
    uint32_t state = 0;
    uint32_t accumulator = 0;
    for (uint32_t i = 0; i < TABLE_LONGS; ++i) {
        const uint32_t word = table[i];
        const uint32_t symbol = word >> 24 & 15;
        switch (state) {
        case 0:
            accumulator += word;
            break;
        case 1:
            accumulator ^= word >> 4;
            break;
        case 2:
            ++counts[symbol];
            break;
        case 3:
            accumulator = Mix(accumulator, word);
            break;
        case 4:
            if (symbol > 12) accumulator -= symbol;
            break;
        case 5:
            accumulator += word >> 16;
            break;
        case 6:
            if (symbol == 0) accumulator = ~accumulator;
            break;
        default:
            counts[symbol & 7] += word & 0xFF;
            break;
        }
        state = kNextState[state][symbol & 3];
    }
    for (int i = 0; i < 16; ++i) accumulator += counts[i] << 4 | (uint32_t)i;
    return accumulator;
}

// Four bits at a time through a 16-entry table, over the table's first quarter.
__attribute__((noinline)) static uint32_t Checksum(const uint32_t* table) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint32_t i = 0; i < TABLE_LONGS / 4; ++i) {
        uint32_t word = table[i];
        for (int nibble = 0; nibble < 8; ++nibble) {
            crc = crc >> 4 ^ kNibbleCrc[(crc ^ word) & 15];
            word >>= 4;
        }
    }
    return ~crc;
}

// The tree whose node i has the children 2i + 1 and 2i + 2; a node with bit 1 of its long set
// ends its subtree after the left child.
static uint32_t TreeSum(const uint32_t* table, uint32_t index, uint32_t depth) {
    const uint32_t word = table[index & (TABLE_LONGS - 1)];
    if (depth == 0) return word;
    const uint32_t left = TreeSum(table, index * 2 + 1, depth - 1);
    if (word & 2) return left + word;
    return left ^ TreeSum(table, index * 2 + 2, depth - 1);
}

uint32_t CompiledCPass(const uint32_t* table, void* scratch, uint32_t value) {
    uint32_t result = WalkList(table, scratch);
    result = Mix(result, RunStateMachine(table, scratch));
    result = Mix(result, Checksum(table));
    result = Mix(result, TreeSum(table, 0, 13));
    return (value ^ result) * 0x9E3779B9u + 0x7F4A7C15u;
}
