#include "update/staged_tree.h"

#include "platform/files.h"
#include "update/path_parts.h"

#include <sodium.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kStagingPrefix = ".update-staging-";
constexpr char kStagingPattern[] = ".update-staging-XXXXXX";
constexpr mode_t kImpliedFolderMode = 0755;
constexpr std::string_view kMarkName = "mark";
constexpr std::string_view kMarkText = "vestrel update staging folder\n";
// Journals of this version tell the staged files by size and hash; those of the first by inode.
constexpr std::string_view kJournalPrefix = "vestrel update journal ";
constexpr std::string_view kJournalMark = "vestrel update journal 2";
constexpr std::string_view kInodeJournalMark = "vestrel update journal 1";
constexpr size_t kHashBytes = 32;
constexpr std::string_view kBlockingNote = "; no update is installed until the folder is removed";
// More than the journal of the largest archive the limits let through.
constexpr size_t kJournalLimit = size_t{64} << 20;

// Whether name has the shape of a staging folder's name: the prefix and mkdtemp's six letters
// or digits.
bool IsStagingName(std::string_view name) {
    if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + 6) return false;
    for (char c : name.substr(kStagingPrefix.size()))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// The paths of the folders above path, outermost first.
std::vector<std::string> Parents(const std::string& path) {
    std::vector<std::string> parents;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        parents.push_back(path.substr(0, slash));
    return parents;
}

std::string FirstPart(const std::string& path) { return path.substr(0, path.find('/')); }

// Asks the hook whether the change may be made; false with errno set to its answer.
bool MayChange(const DiskChangeHook& beforeChange, std::string_view change, const std::string& path) {
    if (!beforeChange) return true;
    const int refusal = beforeChange(change, path);
    if (refusal == 0) return true;
    errno = refusal;
    return false;
}

bool Rename(const DiskChangeHook& hook, const std::string& from, const std::string& to) {
    return MayChange(hook, "rename", to) && std::rename(from.c_str(), to.c_str()) == 0;
}

// Renames from to to, failing when to exists; on file systems without the no-replace rename a
// hard link fails on an existing target as well (the staged name left behind goes with the
// staging folder).
[[nodiscard]] bool RenameNoReplace(const DiskChangeHook& hook, const std::string& from, const std::string& to) {
    if (MayChange(hook, "rename-no-replace", to) &&
        ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (!MayChange(hook, "link", to) || ::link(from.c_str(), to.c_str()) != 0) return false;
    if (MayChange(hook, "unlink", from)) ::unlink(from.c_str());
    return true;
}

bool Exchange(const DiskChangeHook& hook, const std::string& a, const std::string& b) {
    return MayChange(hook, "exchange", b) &&
           ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool Unlink(const DiskChangeHook& hook, const std::string& path) {
    return MayChange(hook, "unlink", path) && ::unlink(path.c_str()) == 0;
}

// Removes a staging folder with all it holds, its mark last, so that what a kill leaves of
// it is still known for an update's.
bool RemoveStaging(const DiskChangeHook& hook, const std::string& staging) {
    if (!MayChange(hook, "remove", staging)) return false;
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> held;
    for (fs::directory_iterator it(staging, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() != kMarkName) held.push_back(it->path());
    for (const fs::path& path : held)
        if (!error) fs::remove_all(path, error);
    if (!error) fs::remove_all(staging, error);
    if (error) errno = error.value();
    return !error;
}

// Makes what was written below folder (or, with isWhole, the whole file system it is on)
// reach the disk.
bool Sync(const DiskChangeHook& hook, const std::string& folder, bool isWhole) {
    if (!MayChange(hook, "sync", folder)) return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool isSynced = (isWhole ? ::syncfs(fd) : ::fsync(fd)) == 0;
    ::close(fd);
    return isSynced;
}

// The target folder's lock, an advisory lock on the folder itself that the system releases
// when its holder ends, however it ends. On a file system without locks a waiting taker goes
// on as if it held it (the updater must be able to install), one that does not wait does not.
class FolderLock {
public:
    FolderLock(const std::string& folder, bool isWaiting)
        : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd < 0) return;
        int taken;
        while ((taken = ::flock(fd, LOCK_EX | (isWaiting ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
        }
        isHeld = taken == 0 || isWaiting;
    }
    ~FolderLock() {
        if (fd >= 0) ::close(fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool IsHeld() const { return isHeld; }
    // Hands the descriptor, and the lock with it, to the caller.
    int Take() {
        const int taken = fd;
        fd = -1;
        return taken;
    }

private:
    int fd;
    bool isHeld = false;
};

std::string Problem(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// lstat's view of path; false when nothing is there.
bool Look(const std::string& path, struct stat& info) { return ::lstat(path.c_str(), &info) == 0; }

// The BLAKE2b hash of the regular file at path, kHashBytes raw bytes; false with errno set
// when it cannot be opened or read (a link is not followed).
bool HashFile(const std::string& path, std::string& hash) {
    static const bool isReady = sodium_init() >= 0;
    if (!isReady) {
        errno = ENOSYS;
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, kHashBytes);
    std::vector<unsigned char> chunk(1 << 16);
    ssize_t got;
    while ((got = ::read(fd, chunk.data(), chunk.size())) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return false;
        }
        crypto_generichash_update(&state, chunk.data(), size_t(got));
    }
    ::close(fd);
    hash.assign(kHashBytes, '\0');
    crypto_generichash_final(&state, reinterpret_cast<unsigned char*>(hash.data()), kHashBytes);
    return true;
}

// Writes text as the new file path, forced to the disk when isForced; false when a step
// fails (a file made stays for the caller to remove).
[[nodiscard]] bool WriteNewFile(const DiskChangeHook& hook, const std::string& path, std::string_view text, bool isForced) {
    if (!MayChange(hook, "create", path)) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool isWritten = MayChange(hook, "write", path);
    for (size_t done = 0; isWritten && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        isWritten = wrote > 0;
        if (isWritten) done += size_t(wrote);
    }
    isWritten = isWritten && (!isForced || ::fsync(fd) == 0);
    return ::close(fd) == 0 && isWritten;
}

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (char byte : bytes) {
        text += kDigits[static_cast<unsigned char>(byte) >> 4];
        text += kDigits[static_cast<unsigned char>(byte) & 15];
    }
    return text;
}

// Reads kHashBytes bytes in lower-case hex, followed by a blank; false when they are not there.
bool ReadHash(std::string_view& text, std::string& hash) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    if (text.size() <= 2 * kHashBytes || text[2 * kHashBytes] != ' ') return false;
    hash.clear();
    for (size_t i = 0; i < 2 * kHashBytes; i += 2) {
        const size_t high = kDigits.find(text[i]), low = kDigits.find(text[i + 1]);
        if (high == std::string_view::npos || low == std::string_view::npos) return false;
        hash += char(high * 16 + low);
    }
    text.remove_prefix(2 * kHashBytes + 1);
    return true;
}

// The journal's text: its mark, the number of moves, one line per move with the staged file's
// size and hash ("0 -" for a folder), the length of its path and the path (a path may hold any
// byte but NUL), and the end line.
std::string JournalText(const std::vector<StagedTree::Move>& moves) {
    std::string text = std::string(kJournalMark) + "\n" + std::to_string(moves.size()) + "\n";
    for (const StagedTree::Move& move : moves)
        text += std::string(1, char(move.kind)) + " " + std::to_string(move.newSize) + " " +
                (move.kind == StagedTree::Move::MakeFolder ? std::string("-") : Hex(move.newHash)) + " " +
                std::to_string(move.path.size()) + " " + move.path + "\n";
    return text + "end\n";
}

// Reads a decimal number that ends at a blank or a line end; false when there is none.
bool ReadNumber(std::string_view& text, char end, uint64_t& value) {
    size_t at = 0;
    value = 0;
    while (at < text.size() && at < 20 && std::isdigit(static_cast<unsigned char>(text[at])))
        value = value * 10 + uint64_t(text[at++] - '0');
    if (at == 0 || at >= text.size() || text[at] != end) return false;
    text.remove_prefix(at + 1);
    return true;
}

// A path as the tree stages them: relative, with no empty, "." or ".." part.
bool IsPlainPath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos || HasParentPart(path)) return false;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == ".") return false;
        start = end + 1;
    }
    return true;
}

// A journal of this version, or one of the first, whose lines give an inode where these give
// the size and the hash.
bool ParseJournal(std::string_view text, std::vector<StagedTree::Move>& moves) {
    const bool isByInode = text.starts_with(std::string(kInodeJournalMark) + "\n");
    if (!isByInode && !text.starts_with(std::string(kJournalMark) + "\n")) return false;
    text.remove_prefix(kJournalMark.size() + 1);
    uint64_t count;
    if (!ReadNumber(text, '\n', count)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        if (text.size() < 2 || text[1] != ' ') return false;
        const char kind = text[0];
        if (kind != StagedTree::Move::MakeFolder && kind != StagedTree::Move::NewFile &&
            kind != StagedTree::Move::ReplaceFile)
            return false;
        text.remove_prefix(2);
        StagedTree::Move move{StagedTree::Move::Kind(kind), {}, 0, {}, 0};
        if (isByInode) {
            if (!ReadNumber(text, ' ', move.newInode)) return false;
        } else if (!ReadNumber(text, ' ', move.newSize)) {
            return false;
        } else if (kind == StagedTree::Move::MakeFolder) {
            if (!text.starts_with("- ")) return false;
            text.remove_prefix(2);
        } else if (!ReadHash(text, move.newHash)) {
            return false;
        }
        uint64_t length;
        if (!ReadNumber(text, ' ', length) || length >= text.size() || text[length] != '\n') return false;
        const std::string_view path = text.substr(0, length);
        if (!IsPlainPath(path)) return false;
        move.path = std::string(path);
        moves.push_back(std::move(move));
        text.remove_prefix(length + 1);
    }
    return text == "end\n";
}

// At most count bytes from the start of the file at path; none when it cannot be read.
std::string FileStart(const std::string& path, size_t count) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadFileStart(path, count, bytes, error)) return "";
    return std::string(bytes.begin(), bytes.end());
}

// Whether the folder of a staging folder's name is plainly an update's: it holds nothing but
// the names an update writes there, and its mark, a journal, or nothing at all. Else why not.
// hasJournal tells whether it holds a journal, one of ours or not.
bool IsUpdatesFolder(const std::string& folder, std::string& why, bool& hasJournal) {
    hasJournal = false;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) {
        why = Problem("it cannot be listed", errno);
        hasJournal = true;  // it may hold one
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.push_back(entry->d_name);
    ::closedir(listing);
    bool isMarked = names.empty();
    for (const std::string& name : names) {
        struct stat info;
        const std::string path = folder + "/" + name;
        const bool exists = Look(path, info);
        const bool isFile = exists && S_ISREG(info.st_mode);
        bool isOurs = false;
        if (name == kMarkName) {
            // A kill may have left it before its text was written.
            isOurs = isFile && (info.st_size == 0 || FileStart(path, kMarkText.size() + 1) == kMarkText);
            isMarked = isMarked || isOurs;
        } else if (name == "journal") {
            hasJournal = true;
            isOurs = isFile && FileStart(path, kJournalPrefix.size()) == kJournalPrefix;
            isMarked = isMarked || isOurs;
        } else if (name == "new") {
            isOurs = exists && S_ISDIR(info.st_mode);
        } else if (name == "journal.new") {
            isOurs = isFile;
        } else if (name.starts_with("replaced-") && name.size() > 9) {
            // Whatever stood where a file went: a file, a link, or something stranger.
            isOurs = exists && !S_ISDIR(info.st_mode) && name.find_first_not_of("0123456789", 9) == std::string::npos;
        }
        if (!isOurs) {
            why = "it holds " + name + ", which no update makes there";
            return false;
        }
    }
    if (!isMarked) why = "it holds no mark of an update";
    return isMarked;
}

}  // namespace

StagedTree::StagedTree(std::string target, DiskChangeHook beforeChange)
    : target(std::move(target)), beforeChange(std::move(beforeChange)), stagingName(kStagingPattern) {
    FolderLock held(this->target, true);
    if (!held.IsHeld()) return;
    std::vector<std::string> problems;
    if (!SettleLeftovers(this->target, this->beforeChange, problems)) {
        // A journal left unsettled would later put its old files over this install's.
        stagingName = problems.front().substr(0, problems.front().find(':'));
        return;
    }
    std::string pattern = this->target + "/" + kStagingPattern;
    if (!MayChange(this->beforeChange, "mkdir", pattern) || !::mkdtemp(pattern.data())) return;
    const std::string name = pattern.substr(this->target.size() + 1);
    const std::string mark = pattern + "/" + std::string(kMarkName);
    if (!WriteNewFile(this->beforeChange, mark, kMarkText, false) ||
        !MayChange(this->beforeChange, "mkdir", pattern + "/new") || ::mkdir((pattern + "/new").c_str(), 0700) != 0) {
        ::unlink(mark.c_str());
        ::rmdir(pattern.c_str());
        return;
    }
    staging = pattern;
    stagingName = name;
    lock = held.Take();
}

StagedTree::~StagedTree() {
    if (!staging.empty() && !isJournalLeft) RemoveStaging(beforeChange, staging);
    if (lock >= 0) ::close(lock);
}

int StagedTree::NewItems(const std::string& path, bool isFolder) const {
    if (IsStagingName(FirstPart(path))) return -1;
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
        if (!MayChange(beforeChange, "mkdir", Staged(parent)) || ::mkdir(Staged(parent).c_str(), kImpliedFolderMode) != 0)
            return false;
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
    if (!MayChange(beforeChange, "mkdir", Staged(path)) || ::mkdir(Staged(path).c_str(), folderMode) != 0) return false;
    items.push_back({path, true, folderMode, entry});
    isFolderOf[path] = true;
    return true;
}

int StagedTree::CreateFile(const std::string& path, mode_t mode, const std::string& entry) {
    if (staging.empty() || NewItems(path, false) < 0 || !AddParents(path, entry)) return -1;
    // A file staged before under this name goes, so the new one takes the entry's mode.
    const bool isStaged = isFolderOf.count(path) != 0;
    if (isStaged && !Unlink(beforeChange, Staged(path))) return -1;
    if (!MayChange(beforeChange, "create", Staged(path))) return -1;
    int fd = ::open(Staged(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
    if (fd < 0) return -1;
    if (!isStaged) {
        items.push_back({path, false, mode & 0777, entry});
        isFolderOf[path] = false;
    }
    return fd;
}

bool StagedTree::CloseFile(int fd, const std::string& path) {
    const bool mayClose = MayChange(beforeChange, "close", Staged(path));
    return ::close(fd) == 0 && mayClose;
}

// The moves the install makes, in order, from what stands at each place now: nothing, a
// folder (kept), or a file or link (replaced); itemOf gives each move's item.
bool StagedTree::Plan(std::vector<Move>& moves, std::vector<size_t>& itemOf, std::string& failedEntry) const {
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        struct stat placed;
        const bool exists = Look(Placed(item.path), placed);
        if (!exists && errno != ENOENT && errno != ENOTDIR) {
            failedEntry = item.entry;
            return false;
        }
        // A folder is kept only when it is a folder itself, never a link to one elsewhere.
        if (exists && S_ISDIR(placed.st_mode) != item.isFolder) {
            failedEntry = item.entry;
            return false;
        }
        if (item.isFolder) {
            if (!exists) {
                moves.push_back({Move::MakeFolder, item.path, 0, {}, 0});
                itemOf.push_back(i);
            }
            continue;
        }
        struct stat staged;
        Move move{exists ? Move::ReplaceFile : Move::NewFile, item.path, 0, {}, 0};
        if (!Look(Staged(item.path), staged) || !HashFile(Staged(item.path), move.newHash)) {
            failedEntry = item.entry;
            return false;
        }
        move.newSize = uint64_t(staged.st_size);
        moves.push_back(std::move(move));
        itemOf.push_back(i);
    }
    return true;
}

// The journal reaches the disk before the first move, and the staged files before it: written
// beside its place, forced to the disk and renamed, so a journal is there whole or not at all.
bool StagedTree::WriteJournal(const std::vector<Move>& moves) {
    const std::string draft = staging + "/journal.new", journal = staging + "/journal";
    if (!Sync(beforeChange, staging, true)) return false;
    if (WriteNewFile(beforeChange, draft, JournalText(moves), true) && Rename(beforeChange, draft, journal) &&
        Sync(beforeChange, staging, false))
        return true;
    // A journal renamed but not known to be on disk is taken back: nothing has moved yet.
    ::unlink(journal.c_str());
    ::unlink(draft.c_str());
    return false;
}

bool StagedTree::Install(std::string& failedEntry) {
    if (staging.empty()) {
        failedEntry = stagingName;
        return false;
    }
    std::vector<Move> moves;
    std::vector<size_t> itemOf;
    if (!Plan(moves, itemOf, failedEntry)) return false;
    if (!WriteJournal(moves)) {
        failedEntry = stagingName + "/journal";
        return false;
    }
    bool isPlaced = true;
    for (size_t i = 0; i < moves.size() && isPlaced; ++i) {
        isPlaced = PlaceMove(moves[i], i, items[itemOf[i]].mode);
        if (!isPlaced) failedEntry = items[itemOf[i]].entry;
    }
    // The moves reach the disk before the journal goes, which makes the install done.
    if (isPlaced) {
        Sync(beforeChange, target, true);
        if (Unlink(beforeChange, staging + "/journal")) return true;
        failedEntry = stagingName + "/journal";
    }
    std::string problem;
    isJournalLeft = !Undo(target, staging, moves, beforeChange, problem) || !Unlink(beforeChange, staging + "/journal");
    return false;
}

// Makes move number index. A file that is replaced is exchanged with the staged file in a
// single step where the file system can, so the place is never empty; else it is first moved
// aside into the staging folder. Either way the journal tells how to put it back.
bool StagedTree::PlaceMove(const Move& move, size_t index, mode_t mode) {
    const std::string staged = Staged(move.path), placed = Placed(move.path);
    switch (move.kind) {
    case Move::MakeFolder: return MayChange(beforeChange, "mkdir", placed) && ::mkdir(placed.c_str(), mode) == 0;
    case Move::NewFile: return RenameNoReplace(beforeChange, staged, placed);
    case Move::ReplaceFile:
        if (Exchange(beforeChange, staged, placed)) return true;
        if (errno != EINVAL && errno != ENOSYS) return false;
        return Rename(beforeChange, placed, staging + "/replaced-" + std::to_string(index)) &&
               Rename(beforeChange, staged, placed);
    }
    return false;
}

bool StagedTree::Undo(const std::string& target, const std::string& staging, const std::vector<Move>& moves,
                      const DiskChangeHook& beforeChange, std::string& problem) {
    struct stat folder;
    if (!Look(staging, folder)) {
        problem = Problem("cannot examine the staging folder", errno);
        return false;
    }
    // Whether path holds the staged file of the move: by its size and hash, or in a journal
    // of the first version by its inode on the staging folder's file system. False with the
    // problem when that cannot be told: then nothing more is changed.
    const auto holdsNew = [&](const std::string& path, const Move& move, bool& exists, bool& isNew) {
        struct stat info;
        exists = Look(path, info);
        isNew = false;
        if (!exists) return true;
        if (move.newHash.empty()) {
            isNew = info.st_dev == folder.st_dev && uint64_t(info.st_ino) == move.newInode;
            return true;
        }
        if (!S_ISREG(info.st_mode) || uint64_t(info.st_size) != move.newSize) return true;
        std::string hash;
        if (!HashFile(path, hash)) {
            problem = Problem("cannot read " + path.substr(target.size() + 1) + " to tell whether it was moved", errno);
            return false;
        }
        isNew = hash == move.newHash;
        return true;
    };
    for (size_t index = moves.size(); index-- > 0;) {
        const Move& move = moves[index];
        const std::string placed = target + "/" + move.path, staged = staging + "/new/" + move.path;
        bool exists = false, isNew = false;
        switch (move.kind) {
        case Move::MakeFolder:
            // A folder that holds what others put there since is kept, with it.
            if (MayChange(beforeChange, "rmdir", placed) && ::rmdir(placed.c_str()) == 0) break;
            if (errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST || errno == ENOTDIR) break;
            problem = Problem("cannot remove the folder " + move.path, errno);
            return false;
        case Move::NewFile:
            if (!holdsNew(placed, move, exists, isNew)) return false;
            if (!isNew || Unlink(beforeChange, placed)) break;
            problem = Problem("cannot remove " + move.path, errno);
            return false;
        case Move::ReplaceFile: {
            const std::string backup = staging + "/replaced-" + std::to_string(index);
            struct stat info;
            bool isPutBack = true;
            if (Look(backup, info)) {
                isPutBack = Rename(beforeChange, backup, placed);
            } else if (!holdsNew(placed, move, exists, isNew)) {
                return false;
            } else if (isNew) {
                bool isStaged = false, isStagedNew = false;
                if (!holdsNew(staged, move, isStaged, isStagedNew)) return false;
                // After an exchange the old file stands where the new one was staged. Where both
                // hold the new file's bytes, the old file had them too (one inode in both places
                // is no exchange).
                if (!isStaged || (isStagedNew && move.newHash.empty())) {
                    problem = "the file that " + move.path + " replaced is missing";
                    return false;
                }
                if (!isStagedNew) isPutBack = Exchange(beforeChange, staged, placed);
            }
            if (isPutBack) break;
            problem = Problem("cannot put back " + move.path, errno);
            return false;
        }
        }
    }
    return true;
}

// The staging folder name of target, of an ended run (the caller holds the target's lock):
// its journal's moves are undone, then it goes. False with the problem when it is kept.
bool StagedTree::Settle(const std::string& target, const std::string& name, const DiskChangeHook& beforeChange,
                        std::string& problem, bool& isBlocking) {
    const std::string staging = target + "/" + name, journal = staging + "/journal";
    // Another's folder is not touched; one that holds a journal may be an update's that a
    // user added to, whose old files a later recovery would put over a later install's.
    std::string why;
    bool hasJournal = false;
    if (!IsUpdatesFolder(staging, why, hasJournal)) {
        isBlocking = hasJournal;
        problem = "kept, as no update made it: " + why + (isBlocking ? std::string(kBlockingNote) : "");
        return false;
    }
    isBlocking = true;
    const auto settle = [&] {
        if (hasJournal) {
            std::vector<uint8_t> bytes;
            std::string error;
            std::vector<Move> moves;
            if (!ReadWholeFile(journal, kJournalLimit, bytes, error)) {
                problem = error;
                return false;
            }
            if (!ParseJournal(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), moves)) {
                problem = "its journal cannot be read";
                return false;
            }
            if (!Undo(target, staging, moves, beforeChange, problem)) return false;
            if (!Unlink(beforeChange, journal)) {
                problem = Problem("cannot remove its journal", errno);
                return false;
            }
        }
        if (RemoveStaging(beforeChange, staging)) return true;
        problem = Problem("cannot remove it", errno);
        return false;
    };
    if (settle()) return true;
    problem = "an unfinished update is kept: " + problem + std::string(kBlockingNote);
    return false;
}

bool StagedTree::SettleLeftovers(const std::string& target, const DiskChangeHook& beforeChange,
                                 std::vector<std::string>& problems) {
    DIR* listing = ::opendir(target.c_str());
    if (!listing) return true;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (IsStagingName(entry->d_name)) names.push_back(entry->d_name);
    ::closedir(listing);
    bool isClear = true;
    for (const std::string& name : names) {
        // Only this user's folders of that name, never a link to one elsewhere.
        struct stat info;
        if (!Look(target + "/" + name, info) || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
        std::string problem;
        bool isBlocking = false;
        if (Settle(target, name, beforeChange, problem, isBlocking)) continue;
        problems.insert(isBlocking && isClear ? problems.begin() : problems.end(), name + ": " + problem);
        isClear = isClear && !isBlocking;
    }
    return isClear;
}

std::vector<std::string> StagedTree::Recover(const std::string& target, bool isWaiting,
                                             const DiskChangeHook& beforeChange) {
    std::vector<std::string> problems;
    // Nothing is locked where there is nothing to settle.
    DIR* listing = ::opendir(target.c_str());
    if (!listing) return problems;
    bool hasStaging = false;
    while (const dirent* entry = ::readdir(listing))
        hasStaging = hasStaging || IsStagingName(entry->d_name);
    ::closedir(listing);
    if (!hasStaging) return problems;
    FolderLock held(target, isWaiting);
    if (held.IsHeld()) SettleLeftovers(target, beforeChange, problems);
    return problems;
}
