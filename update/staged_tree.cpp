#include "update/staged_tree.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kStagingPattern[] = ".update-staging-XXXXXX";
constexpr mode_t kImpliedFolderMode = 0755;

// The paths of the folders above path, outermost first.
std::vector<std::string> Parents(const std::string& path) {
    std::vector<std::string> parents;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        parents.push_back(path.substr(0, slash));
    return parents;
}

std::string FirstPart(const std::string& path) { return path.substr(0, path.find('/')); }

// Renames from to to, failing when to exists; on file systems without the no-replace rename a
// hard link fails on an existing target as well (the staged name left behind goes with the
// staging folder).
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool Exchange(const std::string& a, const std::string& b) {
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

StagedTree::StagedTree(std::string target) : target(std::move(target)) {
    std::string pattern = this->target + "/" + kStagingPattern;
    if (::mkdtemp(pattern.data())) {
        staging = pattern;
        stagingName = staging.substr(this->target.size() + 1);
    } else {
        stagingName = kStagingPattern;
    }
}

StagedTree::~StagedTree() {
    if (staging.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
}

int StagedTree::NewItems(const std::string& path, bool isFolder) const {
    if (FirstPart(path) == stagingName) return -1;
    int count = 0;
    for (const std::string& parent : Parents(path)) {
        auto found = isFolderOf.find(parent);
        if (found == isFolderOf.end()) ++count;
        else if (!found->second) return -1;
    }
    auto found = isFolderOf.find(path);
    if (found == isFolderOf.end()) return count + 1;
    return found->second == isFolder ? count : -1;
}

bool StagedTree::AddParents(const std::string& path, const std::string& entry) {
    for (const std::string& parent : Parents(path)) {
        if (isFolderOf.count(parent)) continue;
        if (::mkdir(Staged(parent).c_str(), kImpliedFolderMode) != 0) return false;
        items.push_back({parent, true, kImpliedFolderMode, entry});
        isFolderOf[parent] = true;
    }
    return true;
}

bool StagedTree::AddFolder(const std::string& path, mode_t mode, const std::string& entry) {
    if (staging.empty() || NewItems(path, true) < 0 || !AddParents(path, entry)) return false;
    if (isFolderOf.count(path)) return true;
    // The owner may always write into it, or nothing could be put there.
    const mode_t folderMode = (mode & 0777) | S_IRWXU;
    if (::mkdir(Staged(path).c_str(), folderMode) != 0) return false;
    items.push_back({path, true, folderMode, entry});
    isFolderOf[path] = true;
    return true;
}

int StagedTree::CreateFile(const std::string& path, mode_t mode, const std::string& entry) {
    if (staging.empty() || NewItems(path, false) < 0 || !AddParents(path, entry)) return -1;
    // A file staged before under this name goes, so the new one takes the entry's mode.
    const bool isStaged = isFolderOf.count(path) != 0;
    if (isStaged) ::unlink(Staged(path).c_str());
    int fd = ::open(Staged(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0) return -1;
    if (!isStaged) {
        items.push_back({path, false, mode & 0777, entry});
        isFolderOf[path] = false;
    }
    return fd;
}

bool StagedTree::Install(std::string& failedEntry) {
    if (staging.empty()) {
        failedEntry = stagingName;
        return false;
    }
    // What stands at each place now: nothing, a folder, or a file or link to replace.
    std::vector<bool> exists(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        struct stat info;
        if (::lstat(Placed(items[i].path).c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) continue;
            failedEntry = items[i].entry;
            return false;
        }
        // A folder is kept only when it is a folder itself, never a link to one elsewhere.
        if (S_ISDIR(info.st_mode) != items[i].isFolder) {
            failedEntry = items[i].entry;
            return false;
        }
        exists[i] = true;
    }
    std::vector<Move> done;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        bool isPlaced = true;
        if (item.isFolder && !exists[i]) {
            isPlaced = ::mkdir(Placed(item.path).c_str(), item.mode) == 0;
            if (isPlaced) done.push_back({Move::MadeFolder, item.path, {}, {}});
        } else if (!item.isFolder) {
            isPlaced = PlaceFile(item, exists[i], done);
        }
        if (!isPlaced) {
            failedEntry = item.entry;
            Undo(done);
            return false;
        }
    }
    return true;
}

// Puts the staged file in its place. One that is replaced is exchanged with the staged file in
// a single step where the file system can, so the place is never empty; else it is first
// moved aside into the staging folder. Either way it can be put back.
bool StagedTree::PlaceFile(const Item& item, bool exists, std::vector<Move>& done) {
    const std::string staged = Staged(item.path), placed = Placed(item.path);
    if (!exists) {
        if (!RenameNoReplace(staged, placed)) return false;
        done.push_back({Move::NewFile, item.path, staged, {}});
        return true;
    }
    if (Exchange(staged, placed)) {
        done.push_back({Move::Exchanged, item.path, staged, {}});
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
    const std::string backup = staging + "/.replaced-" + std::to_string(backups++);
    if (std::rename(placed.c_str(), backup.c_str()) != 0) return false;
    if (std::rename(staged.c_str(), placed.c_str()) != 0) {
        std::rename(backup.c_str(), placed.c_str());
        return false;
    }
    done.push_back({Move::Backed, item.path, staged, backup});
    return true;
}

void StagedTree::Undo(const std::vector<Move>& done) {
    for (auto move = done.rbegin(); move != done.rend(); ++move) {
        const std::string placed = Placed(move->path);
        switch (move->kind) {
        case Move::MadeFolder: ::rmdir(placed.c_str()); break;
        case Move::NewFile: std::rename(placed.c_str(), move->staged.c_str()); break;
        case Move::Exchanged: Exchange(move->staged, placed); break;
        case Move::Backed: std::rename(move->backup.c_str(), placed.c_str()); break;
        }
    }
}
