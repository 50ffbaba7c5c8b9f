#pragma once

#include <string>
#include <vector>

// The files one run of a program reads and writes, each named by what gives it (an option, a
// role such as "the user folder's SMEM.BIN"), so that no output of the run takes the place of
// another file of the run: an input it reads, a settings or save file it keeps up to date, or
// another output. Outputs are then written whole beside their place and moved in (see
// PendingFile), so a run refused here or failing later leaves every file that was there as
// it was.
class RunFiles {
public:
    // How the run finds a file by its name: as given, or whatever the letter case of its
    // name (a file another name in other letters would be taken for).
    enum class Lookup { kExact, kAnyCase };

    // A file the run reads, or writes in place; it need not be there yet.
    void Uses(std::string role, std::string path, Lookup lookup = Lookup::kExact);
    // A file the run makes or replaces as a whole.
    void Writes(std::string role, std::string path);

    // Why the run must not start, naming the files: an output that cannot be made as a
    // regular file ("ROLE: PATH is a folder"), or that is another file of the run ("ROLE
    // PATH would overwrite ROLE PATH (the same file)", "ROLE PATH and ROLE PATH name the
    // same file" for two outputs). Two names are one file when both are
    // there and share their device and inode (links, hard links, /proc names and ".." seen
    // through), or when one is not there yet and both name one place once the folders on
    // the way are resolved, in any letter case for a file found so; then an output whose
    // name is a link ("ROLE: OutputLinkProblem"). Empty when every output may be written.
    std::string Problem() const;

private:
    struct Named {
        std::string role, path;
        Lookup lookup;
    };
    std::vector<Named> used, written;
};
