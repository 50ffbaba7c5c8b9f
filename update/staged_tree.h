#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// The files and folders of an update, written first into a staging folder inside the target
// folder and moved into place only once every one of them is there, so that an archive that
// is refused half-way leaves the target as it was. Paths are relative, their parts separated
// by '/', with no empty, "." or ".." part. The staging folder goes again, with whatever is
// in it, when the tree is destroyed.
class StagedTree {
public:
    explicit StagedTree(std::string target = ".");
    ~StagedTree();
    StagedTree(const StagedTree&) = delete;
    StagedTree& operator=(const StagedTree&) = delete;

    // Whether the staging folder could be made; its name, below the target.
    bool IsReady() const { return !staging.empty(); }
    const std::string& StagingName() const { return stagingName; }

    // The files and folders that staging path would make, the folders above it included,
    // beside the ones already staged; -1 when the path cannot be staged: a staged file stands
    // where a folder must go or the other way round, or the path leads into the staging folder.
    int NewItems(const std::string& path, bool isFolder) const;
    // The files and folders staged so far.
    uint32_t ItemCount() const { return uint32_t(items.size()); }

    // Stages the folder and the folders above it for the archive entry of that name; false
    // when it cannot be made.
    bool AddFolder(const std::string& path, mode_t mode, const std::string& entry);
    // Stages the file, the folders above it first, and opens it empty for writing; -1 when it
    // cannot be made. A file staged before under the same path is replaced.
    int CreateFile(const std::string& path, mode_t mode, const std::string& entry);

    // Moves every staged file and folder into the target, replacing files (and links) of the
    // same name; folders already there are kept. Every place is checked before anything
    // moves: a folder where a file must go, or a file or link where a folder must go, refuses
    // the whole tree, as does a move that fails, after the moves before it are undone.
    // True when all is in place; else failedEntry names the archive entry that first staged
    // the path that was refused.
    bool Install(std::string& failedEntry);

private:
    struct Item {
        std::string path;
        bool isFolder;
        mode_t mode;
        std::string entry;  // the archive entry that staged it
    };
    // A move done, and how to undo it.
    struct Move {
        enum Kind { MadeFolder, NewFile, Exchanged, Backed } kind;
        std::string path, staged, backup;
    };

    std::string Staged(const std::string& path) const { return staging + "/" + path; }
    std::string Placed(const std::string& path) const { return target + "/" + path; }
    bool AddParents(const std::string& path, const std::string& entry);
    bool PlaceFile(const Item& item, bool exists, std::vector<Move>& done);
    void Undo(const std::vector<Move>& done);

    std::string target;
    std::string staging, stagingName;
    std::vector<Item> items;               // in the order staged: every folder before what it holds
    std::map<std::string, bool> isFolderOf;  // the kind of each staged path
    uint32_t backups = 0;
};
