#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The file service: every file the programs read or write goes through these calls. None
// throws; each failure comes back as false with a message that names the file, for example
// "cannot open PATH: REASON", "PATH is a folder", "PATH is not a regular file",
// "cannot read PATH: REASON", "cannot write PATH: REASON".

enum class FileKind { Missing, Regular, Folder, Other };

// What lies at path, following links; a path that cannot be examined counts as Missing only
// when nothing is there (a name with a NUL byte names nothing). A link that leads to nothing
// or round in a loop is Other: something is there, and a file made in its place would lose it.
FileKind KindOfFile(const std::string& path);

// Whether the file a settings or save file is kept in can be used: Missing only when nothing
// at all is at the name (so a new file may be made there), Usable for a regular file, links
// followed, and Unusable, with the reason naming the file, for anything else: a folder, a
// named pipe, a device, a link to nothing or round in a loop, a name that cannot be examined
// (a folder on the way that may not be searched, a file where a folder should be). Whether
// a usable file may be read or written is for its open to tell.
enum class FileUse { Missing, Usable, Unusable };
struct FileState {
    FileUse use;
    std::string problem;  // why it is Unusable, empty otherwise
};
FileState ExamineFile(const std::string& path);

// Reads the whole file at `path` into `bytes` when it holds at most `limit` bytes; reading
// stops as soon as the file shows more ("PATH is larger than LIMIT bytes").
bool ReadWholeFile(const std::string& path, size_t limit, std::vector<uint8_t>& bytes, std::string& error);

// Opens an existing regular file for reading as a stream; null with the reason for a missing
// file, a folder, a device or a named pipe (never waited on), or one that cannot be read.
std::FILE* OpenRegularFileForReading(const std::string& path, std::string& error);

// Why a file cannot be made or written at path as a regular file (ExamineFile's Unusable),
// or empty when a regular file or nothing is there.
std::string OutputFileProblem(const std::string& path);

// Why no output may be made at path because a symbolic link is there ("PATH is a link to
// TARGET; nothing is written through it, and it is left as it is"): an output neither writes
// through a link nor takes its place. Empty when no link is there.
std::string OutputLinkProblem(const std::string& path);

// A stream, from the calls above or std::fopen, closed when its owner goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads at most `count` bytes from the start of the file; a shorter file gives fewer bytes.
bool ReadFileStart(const std::string& path, size_t count, std::vector<uint8_t>& bytes, std::string& error);

// The name a file is known by for the whole run: absolute, with the folders on the way
// resolved (links, ".", "..", /proc/self/cwd), and the last part as it stands, so a link
// there stays a link. A run takes its names so before anything changes its folder. A name
// whose folder cannot be resolved is made absolute as it stands.
std::string ResolvedName(const std::string& path);

// Writes bytes as the whole new contents of a file the program keeps and reads back (a
// settings or save file): into a temporary file beside it, then put in its place by a
// rename, so the old contents stay whole until the new ones are complete (a kill, a full
// disk or a size limit leaves the old file or none; the new contents are not forced to the
// disk, so a power cut may still lose them). A link is followed to the file it names, the
// one that is kept; the replaced file keeps its owner, mode, access list and other extended
// attributes (PendingFile). One that may not be written, or that is not a regular file, is
// left alone, as is a link that leads to nothing ("PATH is a link to a missing file").
[[nodiscard]] bool WriteFileReplacing(const std::string& path, const void* bytes, size_t count, std::string& error);

// Writes bytes as a new output file of a program, made or replaced whole (PendingFile): a
// link at the name is refused, never written through.
[[nodiscard]] bool WriteOutputFile(const std::string& path, const void* bytes, size_t count, std::string& error);

// Temporaries name the process that made them, BASE + "tmp-" + process id + "-" + six letters
// or digits, and hold a lock on themselves for as long as they are in use, so that a later
// run can tell one left behind by a process that was killed. The process id alone cannot
// tell: a run in another PID namespace has ids that name no process here, or another one. A
// file written in place of a name uses the base ".vestrel-" in the name's folder, short
// enough for a name of any length the file system takes beside it; older runs named theirs
// "NAME.vestrel-tmp-...", which a sweep removes too.
std::string TemporaryNamePattern(const std::string& base);  // ends in "XXXXXX" for mkstemp/mkdtemp

// A temporary file or folder made by this process, locked until this object ends. Removing
// it stays its owner's business; a sweep by any run leaves it alone while it is held. A
// temporary file is also removed when the process is stopped by a signal that
// RemoveTemporariesOnStopSignals caught.
class HeldTemporary {
public:
    // A new file made with permissions (less the umask), with a descriptor open for
    // reading and writing in `writer` that the caller closes.
    [[nodiscard]] static std::unique_ptr<HeldTemporary> MakeFile(const std::string& base, mode_t permissions, int& writer,
                                                               std::string& error);
    [[nodiscard]] static std::unique_ptr<HeldTemporary> MakeFolder(const std::string& base, std::string& error);

    ~HeldTemporary();
    HeldTemporary(const HeldTemporary&) = delete;
    HeldTemporary& operator=(const HeldTemporary&) = delete;

    const std::string& Path() const { return path; }

private:
    static std::unique_ptr<HeldTemporary> Make(const std::string& base, mode_t permissions, int* writer,
                                               std::string& error);
    HeldTemporary(std::string path, int lock, int slot) : path(std::move(path)), lock(lock), slot(slot) {}
    std::string path;
    int lock;
    int slot;  // where the signal handler finds a file's name, or -1
};

// From here on SIGINT, SIGTERM and SIGHUP remove the temporary files this process holds and
// then end it as the signal would have. For the programs that leave a stop to these signals'
// default action.
void RemoveTemporariesOnStopSignals();

// Before each change to the disk that a write of a file makes (a temporary made, a file put
// in place, a name linked or removed), a program whose environment has
// VESTREL_STOP_BEFORE_CHANGE=N stops itself (SIGSTOP) before its N-th change, counted from 1
// (every change is counted, in a forked child too): the tests that kill a program at each
// step of its writes wait for that stop and send their signal then. Called by the writers
// of files here and by those that change files by other calls.
void BeforeFileChange();

// A new file written under a temporary name beside the name it is meant for and put at that
// name only once it is whole, so a kill, a full disk or a size limit midway leaves what was at
// the name as it was and no partial file; a pending file that ends unfinished removes its
// temporary. A link at the name is refused and left as it is ("PATH is a link to TARGET;
// nothing is written through it"). The temporaries of killed runs beside the name are swept
// first (RemoveStaleTemporaries).
class PendingFile {
public:
    // What a new file is made with, less what the umask takes; a replaced file keeps its
    // own owner where the process may give it, mode (with the execute bits of permissions
    // the umask allows added, so a program written over a file can run), access list (the
    // system.posix_acl_access attribute) and other extended attributes the file system takes.
    static constexpr mode_t kOrdinaryFile = 0666;

    // Starts the file meant for path. Null with the reason when path cannot hold a regular
    // file (OutputFileProblem), is a link, names a file that may not be written, or when no
    // temporary can be made beside it.
    [[nodiscard]] static std::unique_ptr<PendingFile> Begin(const std::string& path, mode_t permissions, std::string& error);

    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    [[nodiscard]] bool Write(const void* bytes, size_t count, std::string& error);
    // Writes bytes at offset into what is written so far, as a header filled in at the end.
    [[nodiscard]] bool WriteAt(uint64_t offset, const void* bytes, size_t count, std::string& error);

    // Puts the whole file at its name. A file there is replaced in one step when mayReplace
    // is set; otherwise it stays, and so does one whose name differs only in letter case, and
    // Finish fails ("PATH is already there"). After a failed write it fails too.
    [[nodiscard]] bool Finish(bool mayReplace, std::string& error);

    // Puts files that belong together (a disc image and its TOC file) at their names, each
    // replacing what is there, all or none: when one cannot be placed, those already placed
    // are taken back and the old files are at their names again. SIGINT, SIGTERM and SIGHUP
    // wait until all are placed or taken back; only a SIGKILL in the moment between two
    // renames can part them. On a file system that cannot exchange two
    // names in one step, files are placed one after another and a failure takes none back.
    [[nodiscard]] static bool FinishTogether(const std::vector<PendingFile*>& files, std::string& error);

private:
    PendingFile(std::string path, std::unique_ptr<HeldTemporary> temporary, int writer);
    // Closes the temporary once it is whole; false with the reason otherwise.
    bool Close(std::string& error);
    std::string path;  // the resolved name
    std::unique_ptr<HeldTemporary> temporary;
    int writer;
    bool isWhole = true;
    bool isPlaced = false;
};

// Removes folder/name when it is a temporary made from base that no run uses any more: the
// whole name shape, this user's, of the kind given (a regular file with no other link to
// it, or a folder), its process not running here and its lock free. True when removed.
bool RemoveLeftoverTemporary(const std::string& folder, std::string_view name, std::string_view base, FileKind kind);
// Removes from folder the temporary files that killed runs left behind beside the files
// they were writing; nothing else is touched.
void RemoveStaleTemporaries(const std::string& folder);

// A regular file open for reading and writing in place.
class UpdatableFile {
public:
    // Opens an existing regular file; false with the reason when it is missing
    // (`isMissing` set; not for a link that leads to nothing), a folder, another kind of
    // file, or may not be read and written.
    static std::unique_ptr<UpdatableFile> Open(const std::string& path, bool& isMissing, std::string& error);

    ~UpdatableFile();
    UpdatableFile(const UpdatableFile&) = delete;
    UpdatableFile& operator=(const UpdatableFile&) = delete;

    const std::string& Path() const { return path; }
    // The file's length when it was opened.
    uint64_t Size() const { return size; }
    // Reads up to count bytes from the start; fewer when the file is shorter.
    bool ReadStart(size_t count, std::vector<uint8_t>& bytes, std::string& error);
    // Writes count bytes at offset, extending the file when they reach past its end.
    [[nodiscard]] bool WriteAt(uint64_t offset, const void* bytes, size_t count, std::string& error);

private:
    UpdatableFile(int fd, std::string path, uint64_t size) : fd(fd), path(std::move(path)), size(size) {}
    int fd;
    std::string path;
    uint64_t size;
};
