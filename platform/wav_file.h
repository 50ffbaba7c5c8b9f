#pragma once

#include "platform/files.h"

#include <cstdint>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

// A 16-bit PCM WAV file written as it grows, beside its name: Close fills in the header's
// sizes and puts the file at its name, so a run that fails or is cut short leaves the file
// that was there as it was.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // False, with the reason in error, when the file cannot be made, or what is there is
    // not a regular file (a named pipe or a device is refused, never waited on).
    [[nodiscard]] bool Open(const std::string& path, uint16_t channels, uint32_t samplesPerSecond, std::string& error);
    // Appends frames of interleaved samples; false once a write has failed.
    [[nodiscard]] bool Append(const int16_t* samples, uint32_t frames);
    // Completes the header and puts the file at its name; false when any write failed. One
    // that is not closed (its writer ends first) leaves nothing.
    [[nodiscard]] bool Close(std::string& error);

    bool IsOpen() const { return file != nullptr; }
    uint64_t Frames() const { return frames; }

private:
    std::unique_ptr<PendingFile> file;
    std::string path;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint64_t frames = 0;
    std::string failure;  // why the first write that failed did
};

// What a WAV file's "fmt " chunk says and where its "data" chunk lies.
struct WavLayout {
    uint16_t format = 0;  // 1 for PCM
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint16_t bytesPerFrame = 0;  // the block alignment
    uint16_t bitsPerSample = 0;
    uint64_t dataOffset = 0, dataBytes = 0;
};

// Reads the chunks of an open WAV file up to the first "data" chunk after a "fmt " chunk.
// False, with the reason in error, when the file is no RIFF WAVE file, a chunk before the
// samples ends past the file's end (a short file), the format chunk is too short, or there
// is no format or no data chunk.
bool ReadWavLayout(std::FILE* file, const std::string& path, WavLayout& layout, std::string& error);

// A 16-bit PCM WAV file as read back.
struct WavData {
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    std::vector<int16_t> samples;  // interleaved
};

// False, with the reason in error, when the file is missing, short or not 16-bit PCM.
bool ReadWavFile(const std::string& path, WavData& wav, std::string& error);
