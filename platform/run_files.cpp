/*
 * Collects the files a run reads or makes, then refuses the run when an output cannot be made or
 * is another of its files. Uses and Writes only record names; the file system is looked at in
 * Problem, which is therefore called after the last name is recorded and before an output is
 * begun. It compares outputs with used files and with each other, first by device and inode, then
 * by resolved place, and gives back the first reason found.
 */
#include "platform/run_files.h"

#include "platform/file_names.h"
#include "platform/files.h"

#include <optional>
#include <sys/stat.h>

namespace {

// The file's device and inode, links followed; nothing when it is not there.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(const std::string& path) {
    struct stat info;
    // c_str() ends at a NUL, so stat would look at a shorter name than the one given.
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

// Where a name lies: its resolved folder (ResolvedName) and the name itself.
std::pair<std::string, std::string> PlaceOf(const std::string& path) {
    const std::string resolved = ResolvedName(path);
    const size_t separator = resolved.rfind('/');
    if (separator == std::string::npos) return {std::string(), resolved};
    return {resolved.substr(0, separator), resolved.substr(separator + 1)};
}

}  // namespace

void RunFiles::Uses(std::string role, std::string path, Lookup lookup) {
    used.push_back({std::move(role), std::move(path), lookup});
}

void RunFiles::Writes(std::string role, std::string path) {
    written.push_back({std::move(role), std::move(path), Lookup::kExact});
}

std::string RunFiles::Problem() const {
    const auto named = [](const Named& file) { return file.role + " " + file.path; };
    const auto isSameFile = [](const Named& output, const Named& other) {
        const auto identity = IdentityOf(output.path);
        const auto otherIdentity = IdentityOf(other.path);
        if (identity && otherIdentity) {
            if (*identity == *otherIdentity) return true;
            // Under kAnyCase two existing files still go on to the name comparison: an output
            // smem.bin beside a used SMEM.BIN is refused although their inodes differ.
            if (other.lookup == Lookup::kExact) return false;
        }
        const auto [folder, name] = PlaceOf(output.path);
        const auto [otherFolder, otherName] = PlaceOf(other.path);
        if (folder != otherFolder) return false;
        return other.lookup == Lookup::kAnyCase ? EqualsNoCase(name, otherName) : name == otherName;
    };
    for (const Named& output : written) {
        if (const std::string problem = OutputFileProblem(output.path); !problem.empty())
            return output.role + ": " + problem;
    }
    for (size_t i = 0; i < written.size(); ++i) {
        for (const Named& file : used)
            if (isSameFile(written[i], file))
                return named(written[i]) + " would overwrite " + named(file) + " (the same file)";
        for (size_t j = i + 1; j < written.size(); ++j)
            if (isSameFile(written[i], written[j]))
                return named(written[i]) + " and " + named(written[j]) + " name the same file";
    }
    for (const Named& output : written) {
        // Links are checked last, so an output that links to another file of the run is reported
        // as overwriting that file.
        if (const std::string problem = OutputLinkProblem(ResolvedName(output.path)); !problem.empty())
            return output.role + ": " + problem;
    }
    return {};
}
