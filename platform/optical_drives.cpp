/*
 * Lists a folder's srN entries anew on each call, sorted by number; both letter lookups index that
 * list, so a letter means a position and can shift when a device comes or goes.
 */
#include "platform/optical_drives.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr char kFirstLetter = 'D';
constexpr size_t kLetterCount = 'Z' - kFirstLetter + 1;

// The number N of a name "srN", or nothing.
std::optional<unsigned long> DriveNumber(const std::string& name) {
    // At most ten digits pass, so stoul below cannot overflow a 64-bit unsigned long.
    if (name.size() < 3 || name.size() > 12 || name.compare(0, 2, "sr") != 0) return std::nullopt;
    if (!std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoul(name.substr(2));
}

}  // namespace

std::vector<std::string> OpticalDrives(const std::string& devFolder) {
    std::vector<std::pair<unsigned long, std::string>> found;
    std::error_code error;
    fs::directory_iterator it(devFolder, error);
    // A missing or unreadable folder ends the loop through the error code instead of throwing.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::optional<unsigned long> number = DriveNumber(it->path().filename().string());
        if (number) found.emplace_back(*number, it->path().string());
    }
    // Numbers compare before paths, so sr2 comes ahead of sr10.
    std::sort(found.begin(), found.end());
    std::vector<std::string> drives;
    for (auto& [number, path] : found)
        if (drives.size() < kLetterCount) drives.push_back(path);
    return drives;
}

std::optional<std::string> OpticalDriveForLetter(char letter, const std::string& devFolder) {
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    if (letter < kFirstLetter || letter > 'Z') return std::nullopt;
    std::vector<std::string> drives = OpticalDrives(devFolder);
    // With only sr0 and sr3 present, 'e' gives index 1, which is sr3.
    size_t index = size_t(letter - kFirstLetter);
    if (index >= drives.size()) return std::nullopt;
    return drives[index];
}

std::optional<char> LastOpticalDriveLetter(const std::string& devFolder) {
    std::vector<std::string> drives = OpticalDrives(devFolder);
    if (drives.empty()) return std::nullopt;
    // The list holds at most 23 entries, so this never passes 'Z'; two drives give 'E'.
    return char(kFirstLetter + drives.size() - 1);
}
