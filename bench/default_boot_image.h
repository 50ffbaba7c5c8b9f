#pragma once
// Where a bench looks for our boot image when it is given none: build/boot/vestrel-boot.bin,
// beside the bin folder the bench runs from.

#include <filesystem>
#include <string>
#include <system_error>

inline std::string DefaultBootImage() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return (program.parent_path().parent_path() / "boot" / "vestrel-boot.bin").string();
}
