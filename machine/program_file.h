#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Program files that the machine copies into memory and starts (Load Exec, and the headless
// runner's --load). A program goes only into work RAM: its first byte in work RAM low
// (0x00200000-0x002FFFFF) or high (0x06000000-0x060FFFFF, and their mirrors), and its last
// byte in the same memory. Anything else would run on into the devices behind it, the SMPC
// and the backup RAM among them, and overwrite the user's saves.

// Why `size` bytes cannot be loaded from `address` on (the text names `path` and the size),
// or empty when they fit and are at least one byte.
std::string ProgramFitProblem(uint32_t address, uint64_t size, const std::string& path);

// Reads the program file at `path` once, for loading at `address`: false, with the reason in
// `error` and `bytes` empty, when it cannot be read, is empty or does not fit (a file larger
// than its room is refused by its length, without being read).
bool ReadProgramFile(uint32_t address, const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
