#include "cd/toc_file.h"

#include <cstring>

std::optional<CdTocFile> ParseTocFile(const std::vector<uint8_t>& bytes) {
    CdTocFile file;
    for (size_t at = 0; at + kTocRecordSize <= bytes.size(); at += kTocRecordSize) {
        const uint8_t* record = &bytes[at];
        if (record[0] == kTocLeadOutTrack) {
            std::memcpy(file.leadOut, record + 1, 4);
            return file;
        }
        if (file.tracks.size() == kTocMaxTracks) return std::nullopt;
        file.tracks.push_back({record[1], {record[2], record[3], record[4]}});
    }
    return std::nullopt;
}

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
