#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file at `path` into `bytes` when it holds at most `limit` bytes; reading
// stops as soon as the file shows more. False otherwise, with the reason in `error`:
// "cannot open PATH: REASON", "cannot read PATH" or "PATH is larger than LIMIT bytes".
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error);
