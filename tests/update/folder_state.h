#pragma once

// What a folder holds, for tests that compare it before and after an update.

#include "tests/platform/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Every file, folder and link below root, relative to it and sorted; links are not followed.
inline std::string ListBelow(const std::string& root) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        names.push_back(it->path().lexically_relative(root).string());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += name + "\n";
    return list;
}

// Every file, folder and link below root but the excluded names (of root's own entries, with
// all that a folder holds), one a line: a folder's name
// with "/", a link's with " -> " and its target, a file's with "=" and its bytes.
inline std::string FolderState(const std::string& root, const std::set<std::string>& excluded) {
    std::string state;
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    for (const std::filesystem::path& path : paths) {
        const std::string name = path.lexically_relative(root).string();
        if (excluded.count(name.substr(0, name.find('/')))) continue;
        if (std::filesystem::is_symlink(path)) state += name + " -> " + std::filesystem::read_symlink(path).string();
        else if (std::filesystem::is_directory(path)) state += name + "/";
        else state += name + "=" + ReadFile(path.string());
        state += "\n";
    }
    return state;
}
