/*
 * Converts between the bytes of a TOC file and CdTocFile. ReadTocFile loads a bounded start of the
 * file, hands it to ParseTocFile and words the reason when that finds no TOC; TocFileBytes goes
 * the opposite way.
 */
#include "cd/toc_file.h"

#include "platform/files.h"

#include <cstring>

std::optional<CdTocFile> ParseTocFile(const std::vector<uint8_t>& bytes) {
    CdTocFile file;
    // Takes whole records only: of 12 bytes, the last 2 are not looked at.
    for (size_t at = 0; at + kTocRecordSize <= bytes.size(); at += kTocRecordSize) {
        const uint8_t* record = &bytes[at];
        if (record[0] == kTocLeadOutTrack) {
            std::memcpy(file.leadOut, record + 1, 4);
            return file;
        }
        // The lead-out test comes first, so 99 tracks and a lead-out pass, while a 100th track
        // fails.
        if (file.tracks.size() == kTocMaxTracks) return std::nullopt;
        file.tracks.push_back({record[1], {record[2], record[3], record[4]}});
    }
    return std::nullopt;
}

bool ReadTocFile(const std::string& path, std::optional<CdTocFile>& toc, std::string& error) {
    toc.reset();
    if (KindOfFile(path) == FileKind::Missing) return true;
    std::vector<uint8_t> bytes;
    if (!ReadFileStart(path, kMaxTocFileSize, bytes, error)) return false;
    if (bytes.empty()) return true;
    toc = ParseTocFile(bytes);
    if (toc) return true;
    // The whole of what is read holds no lead-out only when its 99 tracks are followed by more.
    error = path + (bytes.size() == kMaxTocFileSize
                        ? " is no TOC: it names more than 99 tracks before its lead-out record"
                        : " is no TOC: its " + std::to_string(bytes.size()) +
                              " bytes end before a lead-out record (5 bytes, the first 0xAA)");
    return false;
}

// Numbers come from the position in the list, since parsing does not keep the ones a file held.
std::vector<uint8_t> TocFileBytes(const CdTocFile& file) {
    std::vector<uint8_t> bytes;
    uint8_t number = 1;
    for (const CdTocEntry& track : file.tracks) {
        bytes.insert(bytes.end(), {number++, track.ctrlAdr, track.fad[0], track.fad[1], track.fad[2]});
    }
    bytes.push_back(kTocLeadOutTrack);
    bytes.insert(bytes.end(), file.leadOut, file.leadOut + 4);
    return bytes;
}
