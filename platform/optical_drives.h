#pragma once

#include <optional>
#include <string>
#include <vector>

// Drive letters for the optical drives: the n-th drive (the /dev/srN devices in the order of
// N) is the letter D plus n, up to Z. devFolder is where the devices are looked for.
std::vector<std::string> OpticalDrives(const std::string& devFolder = "/dev");

// The device of the drive with this letter (upper or lower case), if there is one.
std::optional<std::string> OpticalDriveForLetter(char letter, const std::string& devFolder = "/dev");

// The letter of the last optical drive, if there is any.
std::optional<char> LastOpticalDriveLetter(const std::string& devFolder = "/dev");
