// mkrawdisc --iso FILE [--mode2 FILE[,FILE_NUMBER[,CHANNEL[,SUBMODE[,CODING]]]]] [--audio FILE]
//           --image OUT --toc OUT
//
// Makes a raw disc image of 2,352-byte sectors and its TOC file. Track 1 is the ISO 9660
// image as Mode 1 sectors (sync, header, user data, EDC, ECC). Each --mode2 adds a Mode 2
// Form 1 data track of the file's bytes whose sectors carry the given subheader (file
// number 1, channel 0, submode 0x08, coding 0 by default; numbers in decimal or 0x hex);
// each --audio adds an audio track of the samples of a WAVE file (its "data" chunk), which
// must be 16-bit stereo PCM at 44,100 Hz, the form CD sound has; any other file is refused.
// Tracks follow each other without gaps in the order given; a file that does not fill its
// last sector is padded with zeros. The TOC file holds one record per track and the
// lead-out. One line per track is printed: "track N mode1|mode2|audio fad=F sectors=S".
//
// Both outputs are written beside their names and take them together only once both are
// whole, so a run refused or failing, at any step, leaves the files that were at those names
// as they were (a replaced file keeps its mode). An output that names an input, both outputs
// one file, or an output name that is a link, is refused before anything is written. SIGINT,
// SIGTERM and SIGHUP remove the unfinished outputs.
//
// Exit status: 0, or 2 for a bad command line, an input that is not a regular file, a WAVE
// file that is not CD sound, an output that would replace an input or the other output, or a
// file that cannot be read or written.
#include "cd/raw_sector.h"
#include "cd/toc_file.h"
#include "platform/files.h"
#include "platform/run_files.h"
#include "platform/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: mkrawdisc --iso FILE [--mode2 FILE[,FILE_NUMBER[,CHANNEL[,SUBMODE[,CODING]]]]]\n"
    "                 [--audio FILE] --image OUT --toc OUT\n";
// FADs are 24 bits wide.
constexpr uint64_t kMaxFad = 0xFFFFFF;

enum class TrackKind { Mode1, Mode2, Audio };

struct Track {
    TrackKind kind;
    std::string path;
    raw_sector::Subheader subheader;
    // Where the track's bytes lie in its file: the whole file, or an audio file's samples.
    uint64_t offset = 0, size = UINT64_MAX;
};

struct Options {
    std::vector<Track> tracks;
    std::string imagePath, tocPath;
};

bool ParseByte(const std::string& text, uint8_t& byte) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value > 0xFF) return false;
    byte = uint8_t(value);
    return true;
}

// FILE[,FILE_NUMBER[,CHANNEL[,SUBMODE[,CODING]]]]
bool ParseMode2(const std::string& value, Track& track) {
    std::vector<std::string> parts;
    std::stringstream stream(value);
    for (std::string part; std::getline(stream, part, ',');) parts.push_back(part);
    if (parts.empty() || parts[0].empty() || parts.size() > 5) return false;
    track.path = parts[0];
    track.subheader.fileNumber = 1;
    uint8_t* fields[4] = {&track.subheader.fileNumber, &track.subheader.channel,
                          &track.subheader.submode, &track.subheader.codingInfo};
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!ParseByte(parts[i], *fields[i - 1])) return false;
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    bool hasIso = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option != "--iso" && option != "--mode2" && option != "--audio" && option != "--image" &&
            option != "--toc") {
            error = "unknown option " + option;
            return false;
        }
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--iso") {
            if (hasIso) {
                error = "--iso is given once";
                return false;
            }
            hasIso = true;
            options.tracks.insert(options.tracks.begin(), Track{TrackKind::Mode1, value, {}});
        } else if (option == "--mode2") {
            Track track{TrackKind::Mode2, "", {}};
            if (!ParseMode2(value, track)) {
                error = "--mode2 needs FILE[,FILE_NUMBER[,CHANNEL[,SUBMODE[,CODING]]]] with numbers "
                        "0-255, not " + value;
                return false;
            }
            options.tracks.push_back(track);
        } else if (option == "--audio") {
            options.tracks.push_back(Track{TrackKind::Audio, value, {}});
        } else if (option == "--image") {
            options.imagePath = value;
        } else {
            options.tocPath = value;
        }
    }
    if (!hasIso) error = "--iso is needed";
    else if (options.imagePath.empty()) error = "--image is needed";
    else if (options.tocPath.empty()) error = "--toc is needed";
    else if (options.tracks.size() > kTocMaxTracks) error = "a disc holds at most 99 tracks";
    return error.empty();
}

// Copies one track into the image from `lba` on; returns its sector count, or -1 with the
// reason in `error`.
int64_t WriteTrack(const Track& track, uint32_t lba, PendingFile& image, std::string& error) {
    File source(OpenRegularFileForReading(track.path, error));
    if (!source) return -1;
    if (std::fseek(source.get(), long(track.offset), SEEK_SET) != 0) {
        error = "cannot read " + track.path + ": " + std::strerror(errno);
        return -1;
    }
    const size_t chunk = track.kind == TrackKind::Audio ? raw_sector::kRawSize : raw_sector::kUserDataSize;
    std::vector<uint8_t> input(chunk);
    uint8_t sector[raw_sector::kRawSize];
    int64_t count = 0;
    for (uint64_t left = track.size; left > 0;) {
        std::fill(input.begin(), input.end(), 0);
        const size_t wanted = size_t(std::min<uint64_t>(chunk, left));
        const size_t got = std::fread(input.data(), 1, wanted, source.get());
        left -= got;
        if (got == 0) break;
        if (uint64_t(lba) + count + raw_sector::kFadOfLba0 > kMaxFad) {
            error = "the disc grows past the last frame address";
            return -1;
        }
        const uint32_t at = uint32_t(lba + count);
        switch (track.kind) {
        case TrackKind::Mode1: raw_sector::WriteMode1Sector(sector, at, input.data()); break;
        case TrackKind::Mode2: raw_sector::WriteMode2Form1Sector(sector, at, track.subheader, input.data()); break;
        case TrackKind::Audio: std::memcpy(sector, input.data(), sizeof sector); break;
        }
        if (!image.Write(sector, sizeof sector, error)) return -1;
        ++count;
        if (got < wanted) break;
    }
    if (std::ferror(source.get())) {
        error = "cannot read " + track.path + ": " + std::strerror(errno);
        return -1;
    }
    if (count == 0) {
        error = track.path + " is empty";
        return -1;
    }
    return count;
}

// Finds the samples of an audio track's WAVE file; false with the reason when they are not
// CD sound.
bool FindSamples(std::FILE* file, Track& track, std::string& error) {
    WavLayout wav;
    if (!ReadWavLayout(file, track.path, wav, error)) return false;
    constexpr uint32_t kCdRate = 44100;
    constexpr uint32_t kCdFrameBytes = 4;
    if (wav.format != 1 || wav.bitsPerSample != 16 || wav.channels != 2 || wav.samplesPerSecond != kCdRate) {
        const std::string kind = wav.format == 1 ? std::to_string(wav.bitsPerSample) + "-bit PCM"
                                                 : "samples of format " + std::to_string(wav.format) + " (not PCM)";
        error = track.path + " holds " + kind + " in " + std::to_string(wav.channels) + " channel" +
                (wav.channels == 1 ? "" : "s") + " at " + std::to_string(wav.samplesPerSecond) + " Hz";
    } else if (wav.bytesPerFrame != kCdFrameBytes) {
        error = track.path + " gives " + std::to_string(wav.bytesPerFrame) + " bytes a frame, not 4";
    } else if (wav.dataBytes % kCdFrameBytes != 0) {
        error = track.path + " has " + std::to_string(wav.dataBytes) + " bytes of samples, not whole frames of 4";
    } else if (wav.dataBytes == 0) {
        error = track.path + " holds no samples";
    } else {
        track.offset = wav.dataOffset;
        track.size = wav.dataBytes;
        return true;
    }
    error += "; an audio track takes 16-bit stereo PCM at 44100 Hz";
    return false;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "mkrawdisc: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    RemoveTemporariesOnStopSignals();
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "mkrawdisc: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    // Every input must be a regular file before anything is made: a device would give bytes
    // without end, a pipe would wait.
    for (Track& track : options.tracks) {
        File source{OpenRegularFileForReading(track.path, error)};
        if (!source || (track.kind == TrackKind::Audio && !FindSamples(source.get(), track, error))) return Fail(error);
    }
    RunFiles files;
    static const char* const kTrackOptions[] = {"--iso", "--mode2", "--audio"};
    for (const Track& track : options.tracks) files.Uses(kTrackOptions[int(track.kind)], track.path);
    files.Writes("--image", options.imagePath);
    files.Writes("--toc", options.tocPath);
    if (const std::string problem = files.Problem(); !problem.empty()) return Fail(problem);
    std::unique_ptr<PendingFile> image = PendingFile::Begin(options.imagePath, PendingFile::kOrdinaryFile, error);
    std::unique_ptr<PendingFile> tocFile =
        image ? PendingFile::Begin(options.tocPath, PendingFile::kOrdinaryFile, error) : nullptr;
    if (!tocFile) return Fail(error);

    CdTocFile toc;
    uint32_t lba = 0;
    static const char* const kKindNames[] = {"mode1", "mode2", "audio"};
    for (size_t n = 0; n < options.tracks.size(); ++n) {
        const Track& track = options.tracks[n];
        const int64_t sectors = WriteTrack(track, lba, *image, error);
        if (sectors < 0) return Fail(error);
        const uint32_t fad = lba + raw_sector::kFadOfLba0;
        const uint8_t ctrlAdr = track.kind == TrackKind::Audio ? kCtrlAdrAudio : kCtrlAdrData;
        toc.tracks.push_back(CdTocEntry::Of(ctrlAdr, fad));
        std::printf("track %zu %s fad=%u sectors=%lld\n", n + 1, kKindNames[int(track.kind)], fad,
                    static_cast<long long>(sectors));
        lba += uint32_t(sectors);
    }
    const CdTocEntry leadOut = CdTocEntry::Of(kCtrlAdrAudio, lba + raw_sector::kFadOfLba0);
    toc.leadOut[0] = leadOut.ctrlAdr;
    std::memcpy(toc.leadOut + 1, leadOut.fad, 3);
    const std::vector<uint8_t> bytes = TocFileBytes(toc);
    if (!tocFile->Write(bytes.data(), bytes.size(), error) ||
        !PendingFile::FinishTogether({image.get(), tocFile.get()}, error))
        return Fail(error);
    return 0;
}
