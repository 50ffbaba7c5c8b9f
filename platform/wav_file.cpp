/*
 * Writes 16-bit PCM WAV files and reads them back. WavWriter begins a pending file with a
 * provisional header in Open, adds samples and counts frames in Append, and in Close writes the
 * final header and lets the file take its name. The first failure is kept in `failure`, which
 * stops later appends and makes Close fail. For reading, ReadWavLayout walks the chunks to find
 * the format and the data, and ReadWavFile loads the samples from there.
 */
#include "platform/wav_file.h"

#include "platform/files.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kHeaderBytes = 44;
// A RIFF chunk's size field is 32 bits: the data may not grow past it.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;

// Writes the low byte first whatever the host's byte order: 0x1234 in two bytes becomes 34 12.
void PutLittle(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint32_t GetLittle(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= uint32_t(at[i]) << (8 * i);
    return value;
}

void FillHeader(uint8_t* header, uint16_t channels, uint32_t rate, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so it is the other 36 header bytes plus the
    // data: 100 stereo frames are 400 data bytes and give 436. kMaxDataBytes keeps this sum within
    // 32 bits.
    PutLittle(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLittle(header + 16, 16, 4);
    PutLittle(header + 20, 1, 2);  // PCM
    PutLittle(header + 22, channels, 2);
    PutLittle(header + 24, rate, 4);
    PutLittle(header + 28, rate * channels * 2, 4);
    PutLittle(header + 32, channels * 2, 2);
    PutLittle(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    PutLittle(header + 40, dataBytes, 4);
}

}  // namespace

// One never closed is no whole file: it does not take its name.
WavWriter::~WavWriter() = default;

bool WavWriter::Open(const std::string& newPath, uint16_t newChannels, uint32_t rate, std::string& error) {
    // The file written before is finished first; when its end cannot be written, that is the
    // failure to tell, and no new file is begun.
    if (!Close(error)) return false;
    path = newPath;
    file = PendingFile::Begin(path, PendingFile::kOrdinaryFile, error);
    if (!file) return false;
    channels = newChannels;
    sampleRate = rate;
    frames = 0;
    failure.clear();
    uint8_t header[kHeaderBytes];
    // The length is not known yet, so the header says 0 data bytes; Close overwrites the same 44
    // bytes.
    FillHeader(header, channels, rate, 0);
    // A failed header is kept in `failure`, which Append and Close then report.
    static_cast<void>(file->Write(header, kHeaderBytes, failure));
    return true;
}

bool WavWriter::Append(const int16_t* samples, uint32_t count) {
    if (!file || !failure.empty()) return false;
    // `count` is in frames, so `samples` must hold count * channels values. The product is widened
    // first so that it cannot wrap at 32 bits.
    const uint64_t bytes = uint64_t(count) * channels * 2;
    // Checked before anything is written, which also keeps the 32-bit cast of the size in Close
    // exact.
    if ((frames * channels * 2) + bytes > kMaxDataBytes) {
        failure = "cannot write " + path + ": " + std::strerror(EFBIG);
        return false;
    }
    std::vector<uint8_t> little(bytes);
    // The cast keeps the two's complement bits: -2 is FFFE, stored as FE FF.
    for (uint64_t i = 0; i < uint64_t(count) * channels; ++i) PutLittle(&little[2 * i], uint16_t(samples[i]), 2);
    if (!file->Write(little.data(), little.size(), failure)) return false;
    frames += count;
    return true;
}

bool WavWriter::Close(std::string& error) {
    // Having no open file counts as success, which lets Open call this on a new writer.
    if (!file) return true;
    uint8_t header[kHeaderBytes];
    FillHeader(header, channels, sampleRate, uint32_t(frames * channels * 2));
    // The file takes its name only when whole: a failed one leaves what was there.
    const bool isWhole = failure.empty() && file->WriteAt(0, header, kHeaderBytes, failure) && file->Finish(true, failure);
    // Let go after a failure too, so a second Close does nothing and the writer can be opened
    // again.
    file.reset();
    if (!isWhole) error = failure;
    return isWhole;
}

bool ReadWavLayout(std::FILE* file, const std::string& path, WavLayout& layout, std::string& error) {
    const auto readAt = [&](uint64_t offset, uint8_t* bytes, size_t count) {
        return std::fseek(file, long(offset), SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
    };
    long fileSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) fileSize = std::ftell(file);
    if (fileSize < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    uint8_t riff[12];
    if (!readAt(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path + " is no WAV file";
        return false;
    }
    bool hasFormat = false;
    // A chunk header takes 8 bytes; a shorter rest at the end of the file ends the walk.
    for (uint64_t at = sizeof riff; at + 8 <= uint64_t(fileSize);) {
        uint8_t header[8], format[16];
        const uint32_t size = readAt(at, header, sizeof header) ? GetLittle(header + 4, 4) : ~0u;
        const uint64_t body = at + 8;
        // The loop condition keeps `body` within the file, so the subtraction cannot wrap.
        if (size > uint64_t(fileSize) - body) {
            error = path + " ends inside a chunk";
            return false;
        }
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // A longer format chunk is accepted; only its first 16 bytes are read.
            if (size < sizeof format || !readAt(body, format, sizeof format)) {
                error = path + " has a format chunk of " + std::to_string(size) + " bytes, fewer than 16";
                return false;
            }
            layout.format = uint16_t(GetLittle(format, 2));
            layout.channels = uint16_t(GetLittle(format + 2, 2));
            layout.samplesPerSecond = GetLittle(format + 4, 4);
            layout.bytesPerFrame = uint16_t(GetLittle(format + 12, 2));
            layout.bitsPerSample = uint16_t(GetLittle(format + 14, 2));
            hasFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0 && hasFormat) {
            // Reached only once a format is known; a data chunk ahead of it is passed over like an
            // unknown chunk.
            layout.dataOffset = body;
            layout.dataBytes = size;
            return true;
        }
        // Chunks begin at even offsets, so an odd size is followed by a pad byte: a body at 20
        // with 5 bytes puts the next chunk at 26.
        at = body + size + (size & 1);
    }
    error = path + (hasFormat ? " has no data chunk" : " has no format chunk before its data");
    return false;
}

bool ReadWavFile(const std::string& path, WavData& wav, std::string& error) {
    File file(OpenRegularFileForReading(path, error));
    if (!file) return false;
    WavLayout layout;
    if (!ReadWavLayout(file.get(), path, layout, error)) return false;
    // The format tag must be 1, plain PCM; a file with another tag is refused even if its samples
    // have 16 bits.
    if (layout.format != 1 || layout.bitsPerSample != 16 || layout.channels == 0) {
        error = path + " is not 16-bit PCM";
        return false;
    }
    // ReadWavLayout has checked this size against the file's length, so a false size in the header
    // cannot ask for more memory than the file has bytes.
    std::vector<uint8_t> bytes(layout.dataBytes);
    if (std::fseek(file.get(), long(layout.dataOffset), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = "cannot read " + path;
        return false;
    }
    // `wav` is changed only from here on, so a failed read leaves the caller's data as it was.
    wav.channels = layout.channels;
    wav.samplesPerSecond = layout.samplesPerSecond;
    // An odd last byte is dropped: 7 bytes give 3 samples.
    wav.samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < wav.samples.size(); ++i) wav.samples[i] = int16_t(GetLittle(&bytes[2 * i], 2));
    return true;
}
