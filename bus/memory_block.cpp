/*
 * Ties a heap buffer's lifetime to its block.
 */
#include "bus/memory_block.h"

// The trailing () zeroes the bytes.
MemoryBlock::MemoryBlock(uint32_t size) : data(new uint8_t[size]()), size(size) {}

MemoryBlock::~MemoryBlock() { delete[] data; }
