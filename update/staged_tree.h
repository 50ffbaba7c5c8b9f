#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Called before each change an install or a recovery makes on disk, with the change's name
// ("mkdir", "create", "close", "sync", "write", "rename", "rename-no-replace", "exchange",
// "link", "unlink", "rmdir", "remove") and the path it changes; a non-zero errno value makes the change fail
// with that error instead. The programs give none; tests make failures and kills happen here.
using DiskChangeHook = std::function<int(std::string_view change, const std::string& path)>;

// The files and folders of an update, written first into a staging folder inside the target
// folder and moved into place only once every one of them is there, so that an archive that
// is refused half-way leaves the target as it was. Paths are relative, their parts separated
// by '/', with no empty, "." or ".." part.
//
// A staging folder, TARGET/.update-staging-XXXXXX, holds:
//   mark           written first, so a sweep can tell the folder from a user's of that name
//   new/PATH       the staged files and folders (after an exchange, the file it replaced)
//   replaced-N     the file move N replaced, where the file system cannot exchange two names
//   journal        the moves of the install, from before the first move until the install
//                  is done or wholly undone (journal.new while it is written)
// An install that is refused or killed anywhere comes back to the old files: a journal that
// a recovery finds belongs to a run that ended before it was done, and every move it lists
// is undone. The updater's next run installs the archive again. The journal tells each
// staged file by its size and content hash, so a copy of the folder (cp -a, a restored
// backup, another disk) is undone as the folder itself would be.
//
// A folder of a staging folder's name is swept only when it holds nothing but the names
// above and shows it is an update's (its mark, a journal, or nothing at all); any other is
// kept and reported.
//
// The whole life of a tree, and every recovery, holds a lock on the target folder, so that
// only ended runs' staging folders are swept and no two installs or recoveries meet.
class StagedTree {
public:
    // Takes the target's lock (waiting for a run that holds it), settles what ended runs left
    // and makes the staging folder.
    explicit StagedTree(std::string target = ".", DiskChangeHook beforeChange = {});
    // Removes the staging folder with whatever is in it, unless a journal that could not be
    // wholly undone is left there for the next recovery.
    ~StagedTree();
    StagedTree(const StagedTree&) = delete;
    StagedTree& operator=(const StagedTree&) = delete;

    // Whether the staging folder could be made; its name, below the target, or the name of
    // what stood in the way (the staging folder's pattern, or an ended run's staging folder
    // that could not be settled).
    bool IsReady() const { return !staging.empty(); }
    const std::string& StagingName() const { return stagingName; }

    // The files and folders that staging path would make, the folders above it included,
    // beside the ones already staged; -1 when the path cannot be staged: a staged file stands
    // where a folder must go or the other way round, or its first part has a staging folder's
    // shape.
    int NewItems(const std::string& path, bool isFolder) const;
    // The files and folders staged so far.
    uint32_t ItemCount() const { return uint32_t(items.size()); }

    // Stages the folder and the folders above it for the archive entry of that name; false
    // when it cannot be made.
    bool AddFolder(const std::string& path, mode_t mode, const std::string& entry);
    // Stages the file, the folders above it first, and opens it empty for writing; -1 when it
    // cannot be made. A file staged before under the same path is replaced.
    [[nodiscard]] int CreateFile(const std::string& path, mode_t mode, const std::string& entry);
    // Closes a file that CreateFile opened for path; false when the close failed.
    [[nodiscard]] bool CloseFile(int fd, const std::string& path);

    // Moves every staged file and folder into the target, replacing files (and links) of the
    // same name; folders already there are kept. Every place is checked before anything
    // moves: a folder where a file must go, or a file or link where a folder must go, refuses
    // the whole tree. The journal is on disk before the first move; a move that fails undoes
    // the moves before it. True when all is in place; else failedEntry names the archive
    // entry that first staged the path that was refused, or the journal.
    bool Install(std::string& failedEntry);

    // Settles the staging folders of ended runs in target: undoes what a journal lists, then
    // removes the folder. The updater waits for a run that holds the target; the loader does
    // not wait and leaves everything to that run. Returns what was kept, one text per folder
    // that names it ("NAME: ..."): a staging folder that could not be settled (kept with the
    // old files in it; installs are refused until it goes), or a folder of that name that no
    // update made.
    static std::vector<std::string> Recover(const std::string& target, bool isWaiting,
                                            const DiskChangeHook& beforeChange = {});

    // One planned move of an install, as its journal lists it.
    // A recovery tells whether the staged file is in place by its size and content hash
    // (newHash, raw bytes), which a copy of the folder keeps; a journal of an older updater
    // gives only its inode (newHash empty), which a copy changes.
    struct Move {
        enum Kind : char { MakeFolder = 'd', NewFile = 'n', ReplaceFile = 'r' } kind;
        std::string path;
        uint64_t newSize = 0;
        std::string newHash;
        uint64_t newInode = 0;
    };

private:
    struct Item {
        std::string path;
        bool isFolder;
        mode_t mode;
        std::string entry;  // the archive entry that staged it
    };

    std::string Staged(const std::string& path) const { return staging + "/new/" + path; }
    std::string Placed(const std::string& path) const { return target + "/" + path; }
    bool AddParents(const std::string& path, const std::string& entry);
    bool Plan(std::vector<Move>& moves, std::vector<size_t>& itemOf, std::string& failedEntry) const;
    [[nodiscard]] bool WriteJournal(const std::vector<Move>& moves);
    [[nodiscard]] bool PlaceMove(const Move& move, size_t index, mode_t mode);
    // Puts back every move of the journal, last first: what is in place is looked at, so a
    // move never made, or undone before, is left as it is. False with the problem when one
    // cannot be put back, or a file cannot be read to tell whether it was moved.
    static bool Undo(const std::string& target, const std::string& staging, const std::vector<Move>& moves,
                     const DiskChangeHook& beforeChange, std::string& problem);
    // Settles every ended run's staging folder; false when one that keeps installs out is left
    // (the first such text is then problems' first).
    static bool SettleLeftovers(const std::string& target, const DiskChangeHook& beforeChange,
                                std::vector<std::string>& problems);
    static bool Settle(const std::string& target, const std::string& name, const DiskChangeHook& beforeChange,
                       std::string& problem, bool& isBlocking);

    std::string target;
    DiskChangeHook beforeChange;
    int lock = -1;
    std::string staging, stagingName;
    bool isJournalLeft = false;            // a journal that could not be undone stays for recovery
    std::vector<Item> items;               // in the order staged: every folder before what it holds
    std::map<std::string, bool> isFolderOf;  // the kind of each staged path
};
