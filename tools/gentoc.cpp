// gentoc SHEET
//
// Writes the TOC file of a disc image, toc.bin, into the CUE sheet's folder: one 5-byte
// record {track number, CTRL/ADR, start FAD big-endian} per track and the lead-out record
// (track 0xAA). The sheet names one BINARY image of 2,352-byte sectors, by a full path or by
// a name below the sheet's folder; each TRACK is MODE1, MODE2 (data, CTRL/ADR 0x41) or AUDIO
// (0x01) and starts at its INDEX 01. PREGAP and POSTGAP add sectors the image does not hold
// before and after a track. FADs count from 150 for the image's first sector.
//
// toc.bin is written beside its name and takes it only when whole, replacing the folder's
// old one (in whatever letter case) and keeping its mode; it is refused before anything is
// written when that name is the sheet's or the image's, which are found whatever the case of
// their names, or a link. SIGINT, SIGTERM and SIGHUP remove the unfinished file.
//
// Exit status: 0, or 2 for a bad command line, a sheet that cannot be read or is not of that
// form, a toc.bin that would replace the sheet or the image, or a TOC file that cannot be
// written.
#include "cd/cd_drive.h"
#include "cd/raw_sector.h"
#include "cd/toc_file.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/run_files.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "gentoc: %s\n", message.c_str());
    return 2;
}

std::string UpperCase(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// "mm:ss:ff" as a count of sectors (75 to the second).
std::optional<uint32_t> ParseMsf(const std::string& text) {
    unsigned minutes, seconds, frames;
    char end;
    if (std::sscanf(text.c_str(), "%u:%u:%u%c", &minutes, &seconds, &frames, &end) != 3) return std::nullopt;
    if (seconds >= 60 || frames >= 75 || minutes > 99) return std::nullopt;
    return (minutes * 60 + seconds) * 75 + frames;
}

struct SheetTrack {
    uint8_t ctrlAdr = 0;
    std::optional<uint32_t> index1;  // sectors into the image
    uint32_t pregap = 0;
    uint32_t postgap = 0;
};

struct Sheet {
    std::string imageName;
    std::vector<SheetTrack> tracks;
};

// The sheet's image and tracks, or the reason it is refused.
std::optional<Sheet> ReadSheet(std::istream& in, std::string& error) {
    Sheet sheet;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        command = UpperCase(command);
        if (command == "FILE") {
            if (!sheet.imageName.empty()) return error = "only sheets of one image file are read", std::nullopt;
            std::string rest;
            std::getline(words >> std::ws, rest);
            size_t close = rest.size() > 1 && rest[0] == '"' ? rest.find('"', 1) : std::string::npos;
            std::string type;
            if (close != std::string::npos) std::istringstream(rest.substr(close + 1)) >> type;
            if (close == std::string::npos || close == 1 || UpperCase(type) != "BINARY")
                return error = "a FILE line needs a quoted name and BINARY", std::nullopt;
            sheet.imageName = rest.substr(1, close - 1);
        } else if (command == "TRACK") {
            std::string number, mode;
            words >> number >> mode;
            mode = UpperCase(mode);
            SheetTrack track;
            if (mode == "MODE1/2352" || mode == "MODE2/2352") track.ctrlAdr = kCtrlAdrData;
            else if (mode == "AUDIO") track.ctrlAdr = kCtrlAdrAudio;
            else return error = "unsupported track type " + mode, std::nullopt;
            if (sheet.imageName.empty()) return error = "a TRACK before the FILE line", std::nullopt;
            sheet.tracks.push_back(track);
        } else if (command == "INDEX" || command == "PREGAP" || command == "POSTGAP") {
            if (sheet.tracks.empty()) return error = command + " before the first TRACK", std::nullopt;
            std::string number, time;
            if (command == "INDEX") words >> number;
            words >> time;
            std::optional<uint32_t> sectors = ParseMsf(time);
            if (!sectors) return error = "bad time " + time, std::nullopt;
            SheetTrack& track = sheet.tracks.back();
            if (command == "PREGAP") track.pregap = *sectors;
            else if (command == "POSTGAP") track.postgap = *sectors;
            else if (number == "01" || number == "1") track.index1 = *sectors;
        }
    }
    if (sheet.tracks.empty()) return error = "the sheet holds no track", std::nullopt;
    if (sheet.tracks.size() > kTocMaxTracks) return error = "a disc holds at most 99 tracks", std::nullopt;
    for (size_t i = 0; i < sheet.tracks.size(); ++i) {
        if (!sheet.tracks[i].index1) return error = "track " + std::to_string(i + 1) + " has no INDEX 01", std::nullopt;
        if (i > 0 && *sheet.tracks[i].index1 < *sheet.tracks[i - 1].index1)
            return error = "tracks out of order", std::nullopt;
    }
    return sheet;
}

}  // namespace

int main(int argc, char** argv) {
    RemoveTemporariesOnStopSignals();
    if (argc != 2) return Fail("usage: gentoc SHEET");
    const std::string sheetPath = FindNoCase(argv[1]);
    std::string text, error;
    if (!ReadSheetFile(sheetPath, text, error)) return Fail(error);
    std::istringstream in(text);
    std::optional<Sheet> sheet = ReadSheet(in, error);
    if (!sheet) return Fail(error + " in " + sheetPath);

    const std::string folder = sheetPath.substr(0, sheetPath.rfind('/') + 1);
    const SheetFilePlace place = PlaceOfSheetFile(folder, sheet->imageName);
    const std::string image = place.Path();
    struct stat info;
    if (!IsSheetFilePresent(place) || ::stat(image.c_str(), &info) != 0) return Fail("cannot find the image " + image);
    const uint64_t imageSectors = (uint64_t(info.st_size) + raw_sector::kRawSize - 1) / raw_sector::kRawSize;

    CdTocFile toc;
    uint64_t gaps = 0;
    for (const SheetTrack& track : sheet->tracks) {
        gaps += track.pregap;
        uint64_t fad = *track.index1 + gaps + raw_sector::kFadOfLba0;
        if (*track.index1 >= imageSectors) return Fail("a track starts past the end of the image");
        toc.tracks.push_back(CdTocEntry::Of(track.ctrlAdr, uint32_t(fad)));
        gaps += track.postgap;
    }
    const uint64_t leadOut = imageSectors + gaps + raw_sector::kFadOfLba0;
    if (leadOut > 0xFFFFFF) return Fail("the disc is too long");
    const CdTocEntry end = CdTocEntry::Of(kCtrlAdrAudio, uint32_t(leadOut));
    toc.leadOut[0] = end.ctrlAdr;
    for (int i = 0; i < 3; ++i) toc.leadOut[1 + i] = end.fad[i];

    const std::vector<uint8_t> bytes = TocFileBytes(toc);
    const std::string tocPath = FindNoCase(folder + "toc.bin");
    RunFiles files;
    files.Uses("the sheet", sheetPath, RunFiles::Lookup::kAnyCase);
    files.Uses("the image", image, RunFiles::Lookup::kAnyCase);
    files.Writes("the TOC file", tocPath);
    if (const std::string problem = files.Problem(); !problem.empty()) return Fail(problem);
    std::unique_ptr<PendingFile> out = PendingFile::Begin(tocPath, PendingFile::kOrdinaryFile, error);
    if (!out || !out->Write(bytes.data(), bytes.size(), error) || !out->Finish(true, error)) return Fail(error);
    return 0;
}
