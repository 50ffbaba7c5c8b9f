#include "platform/profile.h"

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/windows_folder.h"

#include <atomic>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr std::string_view kBlanks = " \t\r\n\f\v";

std::string_view Trim(std::string_view text) {
    size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

// The section name of a header line "[name]", or nothing for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line[0] != '[') return std::nullopt;
    line.remove_prefix(1);
    return Trim(line.substr(0, line.find(']')));
}

bool IsComment(std::string_view line) {
    line = Trim(line);
    return !line.empty() && line[0] == ';';
}

// The name part of a "key=value" line, or nothing for a line without '='.
std::optional<std::string_view> KeyName(std::string_view line) {
    if (IsComment(line)) return std::nullopt;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Trim(line.substr(0, equals));
}

std::string_view StripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A value as its line holds it: as it is when the reader gives it back so, else in double
// quotes, which the reader removes with nothing else (blanks at either end, blanks only, a
// value wrapped in quotes of its own).
std::string StoredValue(std::string_view value) {
    if (StripQuotes(Trim(value)) == value) return std::string(value);
    std::string quoted(1, '"');
    quoted.append(value).push_back('"');
    return quoted;
}

// Editors may begin a UTF-8 file with this mark; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Configuration files are small; a larger one is refused rather than read whole, as it is
// no file these programs wrote.
constexpr size_t kLargestIniFile = 1u << 20;

// How long a writer waits for another to finish its turn with the folder; a turn takes a
// few milliseconds.
constexpr std::chrono::seconds kTurnWait{2};

thread_local std::string gLastError;

// Keeps the message for IniError and says it on stderr, once while it repeats. A write that
// fails as writes ordinarily do (a missing folder, a full disk) is only kept: its caller
// tells, or ignores it as the settings allow.
void Report(const std::string& message, bool isSaid = true) {
    gLastError = message;
    if (!isSaid) return;
    static std::mutex reportLock;
    static std::string lastReported;
    std::lock_guard<std::mutex> hold(reportLock);
    if (message == lastReported) return;
    lastReported = message;
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message.c_str());
}

// The documents read, each kept while its file is unchanged, so a run of reads (a whole
// settings load, going from USER.INI to BASE.INI and back) parses each file once rather than
// once per key. A file counts as unchanged while its identity, length and change times stay
// the same; the clock that stamps files moves in steps of a few milliseconds, so a file
// changed in the last two seconds is read again every time, as a change within one step
// would not show, and parsed again only when its text differs.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified = {};
    struct timespec changed = {};
    bool operator==(const FileStamp& other) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size &&
               same(modified, other.modified) && same(changed, other.changed);
    }
};

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info;
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

struct CachedDocument {
    FileStamp stamp;
    std::shared_ptr<const std::string> text;          // what the document was parsed from
    std::shared_ptr<const IniDocument> document;      // null: the file was refused
    std::string refusal;                              // why
    uint64_t lastUse = 0;                             // when it was kept or found, in turns
};

std::mutex gCacheLock;
std::map<std::string, CachedDocument> gCache;
uint64_t gCacheTurn = 0;
std::atomic<uint64_t> gParseCount{0};

bool IsSettled(const FileStamp& stamp) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - stamp.modified.tv_sec >= 2;
}

void Remember(const std::string& path, CachedDocument entry) {
    std::lock_guard<std::mutex> hold(gCacheLock);
    // A program reads a handful of files; with many more names (a test's folders) the one
    // used longest ago makes room, so the files a run goes on reading by turns stay.
    constexpr size_t kKeptFiles = 16;
    if (gCache.size() >= kKeptFiles && !gCache.contains(path)) {
        auto oldest = gCache.begin();
        for (auto it = gCache.begin(); it != gCache.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        gCache.erase(oldest);
    }
    entry.lastUse = ++gCacheTurn;
    gCache[path] = std::move(entry);
}

// The parsed file, or null when it is missing or cannot be used; isMissing tells which. A
// file that cannot be used is reported once, and refused again while it is unchanged.
std::shared_ptr<const IniDocument> ReadDocument(const std::string& path, bool* isMissing = nullptr) {
    std::optional<FileStamp> stamp = StampOf(path);
    if (!stamp) {
        // Only nothing at the name is a missing file; a link loop or a name that cannot be
        // examined holds settings that are unknown, not absent.
        const FileState state = ExamineFile(path);
        if (isMissing) *isMissing = state.use == FileUse::Missing;
        if (state.use != FileUse::Missing) Report(state.problem + "; its settings are not read and it is left as it is");
        return nullptr;
    }
    if (isMissing) *isMissing = false;
    CachedDocument known;
    {
        std::lock_guard<std::mutex> hold(gCacheLock);
        auto found = gCache.find(path);
        if (found != gCache.end()) {
            found->second.lastUse = ++gCacheTurn;
            known = found->second;
        }
    }
    if (known.stamp == *stamp && !known.document) {
        gLastError = known.refusal;
        return nullptr;
    }
    if (known.stamp == *stamp && IsSettled(*stamp)) return known.document;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, kLargestIniFile, bytes, error)) {
        error += "; its settings are not read and it is left as it is";
        Report(error);
        Remember(path, {*stamp, nullptr, nullptr, error});
        return nullptr;
    }
    auto text = std::make_shared<const std::string>(bytes.begin(), bytes.end());
    std::shared_ptr<const IniDocument> document = known.document;
    if (!known.text || *known.text != *text) {
        std::string problem;
        std::optional<IniDocument> parsed = IniDocument::FromFile(*text, problem);
        ++gParseCount;
        if (!parsed) {
            error = path + " cannot be read as settings: " + problem + "; its settings are not read and it is left as it is";
            Report(error);
            if (StampOf(path) == stamp) Remember(path, {*stamp, nullptr, nullptr, error});
            return nullptr;
        }
        document = std::make_shared<const IniDocument>(std::move(*parsed));
    }
    // Remember it only when the file did not change while it was read.
    if (StampOf(path) == stamp) Remember(path, {*stamp, text, document, {}});
    return document;
}

// The folder a file really lies in, links followed: the folder of the file a link names, or
// for a missing file its named folder with the links on the way followed.
std::string RealFolderOf(const std::string& path) {
    const auto resolved = [](const std::string& name) {
        char* real = ::realpath(name.c_str(), nullptr);
        std::string result = real ? real : name;
        std::free(real);
        return result;
    };
    const std::string file = resolved(path);
    const size_t slash = file.rfind('/');
    return resolved(slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash));
}

// An exclusive lock on the folder of a file for one read-change-write of it: the rename
// that puts a new text in place gives the file a new identity, so a lock on the file itself
// would not keep the next writer out, and a lock file beside it would be left behind. It is
// the folder the file really lies in, so names of one file in several folders (links) share
// one lock. Each turn opens the folder anew, so threads of one process take turns as
// processes do. A writer waits for its turn a bounded time; where the folder cannot be
// locked at all (one that may be written but not read, a file system without locks) the
// write fails, as a write outside the turns could undo another writer's change.
class FolderTurn {
public:
    explicit FolderTurn(const std::string& path) : folder(RealFolderOf(path)) {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            isFolderMissing = errno == ENOENT || errno == ENOTDIR;
            error = "cannot write " + path + ": cannot open its folder " + folder + " to lock it (" +
                    std::strerror(errno) + ")";
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + kTurnWait;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                error = "cannot write " + path + ": its folder " + folder + " cannot be locked (" +
                        std::strerror(errno) + ")";
            } else if (std::chrono::steady_clock::now() >= deadline) {
                error = "cannot write " + path + ": another writer kept its folder " + folder + " locked for " +
                        std::to_string(kTurnWait.count()) + " seconds";
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ::close(fd);
            fd = -1;
            return;
        }
    }
    ~FolderTurn() {
        if (fd >= 0) ::close(fd);
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

    bool IsHeld() const { return fd >= 0; }
    // Whether the turn failed because there is no folder to write in.
    bool IsFolderMissing() const { return isFolderMissing; }
    // Why the turn is not held.
    const std::string& Error() const { return error; }
    // The folder whose turn it is.
    const std::string& Folder() const { return folder; }

private:
    std::string folder;
    int fd = -1;
    bool isFolderMissing = false;
    std::string error;
};

// As many links as the system follows in one name.
constexpr int kMostLinksFollowed = 40;

// Why a new text put in the place of the file would not be what all of its names read, or
// empty: the other names of a file with several (hard links) would go on holding the old
// text, and so would a name in /proc's descriptor folders, which names the open file rather
// than a place in a folder.
std::string ReplacementProblem(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    if (info.st_nlink > 1)
        return "the file has " + std::to_string(info.st_nlink) + " names (hard links), and its other names would keep the old text";
    // The name and, while it is a symbolic link, each name the link leads to: a link to a
    // descriptor's name is refused as that name is.
    std::string name = path;
    for (int hop = 0; hop <= kMostLinksFollowed; ++hop) {
        const size_t slash = name.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
        struct statfs system;
        if (::statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC)
            return name == path ? "the name is an open file's, which would keep the old text"
                                : "it is a link to " + name + ", an open file's name, which would keep the old text";
        struct stat link;
        if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        std::string target(size_t(link.st_size > 0 ? link.st_size : PATH_MAX), '\0');
        const ssize_t length = ::readlink(name.c_str(), target.data(), target.size());
        if (length <= 0) break;
        target.resize(size_t(length));
        name = target.starts_with('/') || slash == std::string::npos ? target : folder + target;
    }
    return {};
}

// Writes the new text beside the file and then puts it in the file's place, so the old text
// stays whole until the new one is complete. Unlike a move between names, which never
// replaces its target, this rename replaces the file on purpose: the new text is the file's
// own, so a reader sees the old text or the new one, never a part. A text that the next read
// would refuse is not written at all.
bool WriteDocument(const std::string& path, const IniDocument& document) {
    std::string problem;
    std::optional<std::string> bytes = document.FileBytes(problem);
    if (!bytes) {
        Report("cannot write " + path + ": " + problem + "; it is left as it is");
        return false;
    }
    auto text = std::make_shared<const std::string>(std::move(*bytes));
    if (text->size() > kLargestIniFile) {
        Report("cannot write " + path + ": with the new values it would be " + std::to_string(text->size()) +
               " bytes, larger than the " + std::to_string(kLargestIniFile) +
               " bytes a settings file may have; it is left as it is");
        return false;
    }
    if (problem = ReplacementProblem(path); !problem.empty()) {
        Report("cannot write " + path + ": " + problem + "; it is left as it is");
        return false;
    }
    std::string error;
    const bool isWritten = WriteFileReplacing(path, text->data(), text->size(), error);
    std::optional<FileStamp> stamp = StampOf(path);
    if (isWritten && stamp) {
        Remember(path, {*stamp, text, std::make_shared<const IniDocument>(document), {}});
    } else {
        std::lock_guard<std::mutex> hold(gCacheLock);
        gCache.erase(path);
    }
    if (!isWritten) Report(error, false);
    return isWritten;
}

// A name or value as a message shows it: its line breaks as \r and \n and a NUL as \0, so
// the message keeps to one line and shows where they are.
std::string Shown(std::string_view text) {
    std::string shown;
    for (char c : text) {
        if (c == '\r') shown += "\\r";
        else if (c == '\n') shown += "\\n";
        else if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

// Why a name or value cannot be stored as any of them, or empty: a line break would end its
// line there, so the next start would read the entry cut at the break and what follows as
// lines of their own, keys and sections included; a NUL ends the text for every reader that
// takes the file as text.
std::string TextProblem(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        return " holds a line break, which the next start would read as more than one line";
    if (text.find('\0') != std::string_view::npos)
        return " holds a NUL byte, at which a reader of the file's text would take it to end";
    return {};
}

}  // namespace

std::string IniEntryProblem(const IniValue& entry) {
    std::string section = Shown(entry.section);
    section.insert(0, 1, '[').push_back(']');
    std::string problem = TextProblem(entry.section);
    if (problem.empty() && entry.section.find(']') != std::string::npos)
        problem = " holds ']', where the next read would end the name";
    if (!problem.empty()) return "the section name " + section + problem;

    const std::string key = Shown(entry.key) + " in " + section;
    const std::string_view name = Trim(entry.key);
    problem = TextProblem(entry.key);
    if (problem.empty() && name.find('=') != std::string_view::npos)
        problem = " holds '=', where the next read would end the key and begin its value";
    if (problem.empty() && name.starts_with('['))
        problem = " begins with '[', which the next read would take for a section's header";
    if (problem.empty() && name.starts_with(';'))
        problem = " begins with ';', which the next read would take for a comment";
    if (!problem.empty()) return "the key " + key + problem;

    problem = TextProblem(entry.value);
    if (!problem.empty()) return "the value \"" + Shown(entry.value) + "\" of " + key + problem;
    return {};
}

namespace {

std::string Cut(std::string_view text, size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(text.substr(0, bufferSize - 1));
}

}  // namespace

std::optional<IniDocument> IniDocument::FromFile(std::string_view bytes, std::string& problem) {
    size_t markLength;
    const TextEncoding encoding = EncodingOfBytes(bytes, markLength);
    std::string decoded;
    if (encoding != TextEncoding::kEightBit &&
        !DecodeUtf16(bytes.substr(markLength), encoding == TextEncoding::kUtf16BigEndian, decoded, problem))
        return std::nullopt;
    const std::string_view text = encoding == TextEncoding::kEightBit ? bytes : std::string_view(decoded);
    if (text.find('\0') != std::string_view::npos) {
        problem = "it holds a NUL character, which no settings text holds (UTF-16 text saved without its "
                  "byte-order mark reads so)";
        return std::nullopt;
    }
    IniDocument document(text);
    document.encoding = encoding;
    return document;
}

IniDocument::IniDocument(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) {
        byteOrderMark = kByteOrderMark;
        text.remove_prefix(kByteOrderMark.size());
    }
    while (!text.empty()) {
        const size_t end = text.find('\n');
        Line line{std::string(text.substr(0, end)), end == std::string_view::npos ? "" : "\n"};
        if (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.ending.insert(0, 1, '\r');
        }
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    if (!lines.empty() && lines[0].ending.ends_with('\n')) newline = lines[0].ending;
}

void IniDocument::Insert(size_t at, std::string text) {
    if (at > 0) {
        std::string& before = lines[at - 1].ending;
        if (!before.ends_with('\n')) before += before.empty() ? newline : "\n";
    }
    lines.insert(lines.begin() + long(at), Line{std::move(text), newline});
}

int IniDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string_view> name = SectionName(lines[i].text);
        if (name && EqualsNoCase(*name, Trim(section))) return int(i);
    }
    return -1;
}

int IniDocument::FindKey(int header, std::string_view key) const {
    for (size_t i = size_t(header) + 1; i < lines.size() && !SectionName(lines[i].text); ++i) {
        std::optional<std::string_view> name = KeyName(lines[i].text);
        if (name && EqualsNoCase(*name, Trim(key))) return int(i);
    }
    return -1;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    int header = FindSection(section);
    if (header < 0) return std::nullopt;
    int line = FindKey(header, key);
    if (line < 0) return std::nullopt;
    std::string_view text = lines[size_t(line)].text;
    return std::string(StripQuotes(Trim(text.substr(text.find('=') + 1))));
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    std::string entry = std::string(Trim(key)) + "=" + StoredValue(value);
    int header = FindSection(section);
    if (header < 0) {
        if (!lines.empty() && !Trim(lines.back().text).empty()) Insert(lines.size(), {});
        std::string header(1, '[');
        header.append(Trim(section)).append(1, ']');
        Insert(lines.size(), std::move(header));
        Insert(lines.size(), std::move(entry));
        return;
    }
    int line = FindKey(header, key);
    if (line >= 0) {
        std::string& text = lines[size_t(line)].text;
        text = std::string(*KeyName(text)) + "=" + StoredValue(value);
        return;
    }
    // A new key goes after the section's last non-blank line, before the blank lines that
    // separate it from the next section.
    size_t insertAt = size_t(header) + 1;
    for (size_t i = insertAt; i < lines.size() && !SectionName(lines[i].text); ++i)
        if (!Trim(lines[i].text).empty()) insertAt = i + 1;
    Insert(insertAt, std::move(entry));
}

std::string IniDocument::Text() const {
    std::string text = byteOrderMark;
    for (const Line& line : lines) text.append(line.text).append(line.ending);
    return text;
}

std::optional<std::string> IniDocument::FileBytes(std::string& problem) const {
    if (encoding == TextEncoding::kEightBit) return Text();
    const bool isHighByteFirst = encoding == TextEncoding::kUtf16BigEndian;
    std::string bytes;
    if (!EncodeUtf16(Text(), isHighByteFirst, bytes, problem)) return std::nullopt;
    return (isHighByteFirst ? "\xFE\xFF" : "\xFF\xFE") + bytes;
}

namespace {

// The name in its folder as given, the folder found whatever the letter case of its names: the
// place a file of that name is made when none is there in any letter case.
std::string NamedIniPath(std::string_view name) {
    const size_t slash = name.rfind('/');
    if (slash == std::string_view::npos) return JoinPath(WindowsFolder(), name);
    const std::string folder = slash == 0 ? "/" : FindNoCase(name.substr(0, slash));
    return JoinPath(folder, name.substr(slash + 1));
}

}  // namespace

std::string ResolveIniPath(std::string_view name) { return FindNoCase(NamedIniPath(name)); }

std::string ReadIniText(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view fallback, size_t bufferSize) {
    std::shared_ptr<const IniDocument> document = ReadDocument(ResolveIniPath(file));
    if (!document) return Cut(fallback, bufferSize);
    std::optional<std::string> value = document->Find(section, key);
    return Cut(value ? std::string_view(*value) : fallback, bufferSize);
}

int32_t ReadIniInt(std::string_view file, std::string_view section, std::string_view key,
                   int32_t fallback) {
    std::shared_ptr<const IniDocument> document = ReadDocument(ResolveIniPath(file));
    std::optional<std::string> value;
    if (document) value = document->Find(section, key);
    if (!value || value->empty()) return fallback;
    std::string_view digits = *value;
    bool isNegative = digits[0] == '-';
    if (isNegative || digits[0] == '+') digits.remove_prefix(1);
    // Overlong numbers wrap around in 32 bits rather than fail.
    uint32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') break;
        number = number * 10 + uint32_t(c - '0');
    }
    return int32_t(isNegative ? 0u - number : number);
}

bool WriteIniText(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) {
    return WriteIniValues(file, {{std::string(section), std::string(key), std::string(value)}});
}

bool WriteIniValues(std::string_view file, const std::vector<IniValue>& values) {
    for (const IniValue& entry : values) {
        if (std::string problem = IniEntryProblem(entry); !problem.empty()) {
            Report("cannot write " + ResolveIniPath(file) + ": " + problem + "; it is left as it is");
            return false;
        }
    }
    // The file is found by its name's letter case only inside the turn of the folder it is
    // named in, so of two writers naming user.ini and USER.INI where neither is, the second
    // finds the file the first made rather than making another beside it. A name that is a
    // link to a file in another folder takes that folder's turn as well.
    const std::string named = NamedIniPath(file);
    FolderTurn turn(named);
    if (!turn.IsHeld()) {
        Report(turn.Error(), !turn.IsFolderMissing());
        return false;
    }
    const std::string path = FindNoCase(named);
    std::optional<FolderTurn> linkedTurn;
    if (RealFolderOf(path) != turn.Folder()) {
        linkedTurn.emplace(path);
        if (!linkedTurn->IsHeld()) {
            Report(linkedTurn->Error(), !linkedTurn->IsFolderMissing());
            return false;
        }
    }
    bool isMissing = false;
    std::shared_ptr<const IniDocument> old = ReadDocument(path, &isMissing);
    if (!old && !isMissing) return false;
    IniDocument document = old ? *old : IniDocument();
    for (const IniValue& entry : values) document.Set(entry.section, entry.key, entry.value);
    return WriteDocument(path, document);
}

std::shared_ptr<const IniDocument> ReadIniFile(std::string_view file, std::string& problem) {
    bool isMissing = false;
    std::shared_ptr<const IniDocument> document = ReadDocument(ResolveIniPath(file), &isMissing);
    // ReadDocument examined the name when it found no document: nothing at all is there, or
    // what is there cannot be read.
    if (document || isMissing) problem.clear();
    else problem = gLastError;
    return document;
}

bool IsIniFileReadable(std::string_view file, std::string& problem) {
    return ReadIniFile(file, problem) || problem.empty();
}

uint64_t IniFilesParsed() { return gParseCount.load(); }

const std::string& IniError() { return gLastError; }
