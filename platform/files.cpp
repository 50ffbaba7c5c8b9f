#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[4096];
    size_t count;
    while (bytes.size() <= limit && (count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + count);
    const bool hasFailed = std::ferror(file);
    std::fclose(file);
    if (hasFailed) {
        error = "cannot read " + path;
        return false;
    }
    if (bytes.size() > limit) {
        error = path + " is larger than " + std::to_string(limit) + " bytes";
        bytes.clear();
        return false;
    }
    return true;
}
