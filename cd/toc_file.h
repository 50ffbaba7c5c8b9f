#pragma once

#include "cd/cd_drive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The TOC file of a disc image: 5-byte records {track number, CTRL/ADR, start FAD
// big-endian}. The record with track number 0xAA is the lead-out and ends the file's use;
// the records before it are the tracks, in disc order (their track number is not looked at).
struct CdTocFile {
    CdToc tracks;
    uint8_t leadOut[4] = {};  // CTRL/ADR, FAD big-endian
};

constexpr size_t kTocRecordSize = 5;
constexpr uint8_t kTocLeadOutTrack = 0xAA;
constexpr size_t kTocMaxTracks = 99;
// A file of 99 tracks and its lead-out; nothing past this is ever needed.
constexpr size_t kMaxTocFileSize = (kTocMaxTracks + 1) * kTocRecordSize;

// Nothing when the bytes end before a lead-out record or name more than 99 tracks.
std::optional<CdTocFile> ParseTocFile(const std::vector<uint8_t>& bytes);

// What the TOC file at `path` holds. Nothing there, or an empty file, is no TOC (a disc
// without tracks): true with `toc` empty. Anything else must be a TOC: false with the reason,
// naming the file, for one that is not a regular file, cannot be read, ends before its
// lead-out record or names more than 99 tracks.
bool ReadTocFile(const std::string& path, std::optional<CdTocFile>& toc, std::string& error);

// The file's bytes: the tracks numbered from 1, then the lead-out record.
std::vector<uint8_t> TocFileBytes(const CdTocFile& file);
