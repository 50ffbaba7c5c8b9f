#pragma once

#include <cstdint>
#include <string>

// Bounds of one download. A server that sends nothing for longer than stallSeconds,
// or that takes longer than totalSeconds in all, or that sends more than maxBytes, fails it.
struct DownloadLimits {
    long connectSeconds = 20;
    long stallSeconds = 30;
    long totalSeconds = 900;
    int64_t maxBytes = 1 << 16;
};

// Fetches an http or https address (certificates verified, at most five redirects, to http or
// https only) into the file at path, which is created anew and never written through a
// symbolic link. True when the whole body arrived with a success status; otherwise what was
// written is deleted and the result is false.
[[nodiscard]] bool DownloadFile(const std::string& url, const std::string& path, const DownloadLimits& limits);
