#include "platform/profile.h"

#include "platform/file_names.h"
#include "platform/files.h"
#include "platform/windows_folder.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <atomic>
#include <ctime>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// The last document read, kept while its file is unchanged, so a run of reads (a whole
// settings load) parses the file once rather than once per key. A file counts as unchanged
// while its identity, length and change time stay the same; the clock that stamps files
// moves in steps of a few milliseconds, so a file changed in the last two seconds is read
// again every time, as a change within one step would not show.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec changed = {};
    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat info;
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

struct CachedDocument {
    std::string path;
    FileStamp stamp;
    std::shared_ptr<const IniDocument> document;
};

std::mutex gCacheLock;
CachedDocument gCache;
std::atomic<uint64_t> gParseCount{0};

bool IsSettled(const FileStamp& stamp) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - stamp.changed.tv_sec >= 2;
}

// The parsed file, or null when it is missing or cannot be read; isMissing tells which.
std::shared_ptr<const IniDocument> ReadDocument(const std::string& path, bool* isMissing = nullptr) {
    std::optional<FileStamp> stamp = StampOf(path);
    if (isMissing) *isMissing = !stamp;
    if (!stamp) return nullptr;
    {
        std::lock_guard<std::mutex> hold(gCacheLock);
        if (gCache.document && gCache.path == path && gCache.stamp == *stamp && IsSettled(*stamp))
            return gCache.document;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!ReadWholeFile(path, SIZE_MAX, bytes, error)) return nullptr;
    auto document = std::make_shared<const IniDocument>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ++gParseCount;
    // Remember it only when the file did not change while it was read.
    if (StampOf(path) == stamp) {
        std::lock_guard<std::mutex> hold(gCacheLock);
        gCache = {path, *stamp, document};
    }
    return document;
}

// An exclusive lock on the folder of a file for one read-change-write of it: the rename
// that puts a new text in place gives the file a new identity, so a lock on the file itself
// would not keep the next writer out, and a lock file beside it would be left behind. Each
// turn opens the folder anew, so threads of one process take turns as processes do. Where
// the folder cannot be locked (a file system without locks) the write goes ahead alone.
class FolderTurn {
public:
    explicit FolderTurn(const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~FolderTurn() {
        if (fd >= 0) ::close(fd);
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

private:
    int fd = -1;
};

// Writes the new text beside the file and then puts it in the file's place, so the old text
// stays whole until the new one is complete. Unlike a move between names, which never
// replaces its target, this rename replaces the file on purpose: the new text is the file's
// own, so a reader sees the old text or the new one, never a part.
bool WriteDocument(const std::string& path, const IniDocument& document) {
    const std::string text = document.Text();
    std::string error;
    const bool isWritten = WriteFileReplacing(path, text.data(), text.size(), error);
    std::optional<FileStamp> stamp = StampOf(path);
    std::lock_guard<std::mutex> hold(gCacheLock);
    if (isWritten && stamp) gCache = {path, *stamp, std::make_shared<const IniDocument>(document)};
    else gCache = {};
    return isWritten;
}

std::string Cut(std::string_view text, size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(text.substr(0, bufferSize - 1));
}

}  // namespace

IniDocument::IniDocument(std::string_view text) {
    size_t firstBreak = text.find('\n');
    if (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
        newline = "\r\n";
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

int IniDocument::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::optional<std::string_view> name = SectionName(lines[i]);
        if (name && EqualsNoCase(*name, Trim(section))) return int(i);
    }
    return -1;
}

int IniDocument::FindKey(int header, std::string_view key) const {
    for (size_t i = size_t(header) + 1; i < lines.size() && !SectionName(lines[i]); ++i) {
        std::optional<std::string_view> name = KeyName(lines[i]);
        if (name && EqualsNoCase(*name, Trim(key))) return int(i);
    }
    return -1;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    int header = FindSection(section);
    if (header < 0) return std::nullopt;
    int line = FindKey(header, key);
    if (line < 0) return std::nullopt;
    std::string_view text = lines[size_t(line)];
    return std::string(StripQuotes(Trim(text.substr(text.find('=') + 1))));
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    int header = FindSection(section);
    if (header < 0) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
        std::string header(1, '[');
        header.append(Trim(section)).append(1, ']');
        lines.push_back(std::move(header));
        lines.push_back(std::string(Trim(key)) + "=" + std::string(value));
        return;
    }
    int line = FindKey(header, key);
    if (line >= 0) {
        std::string& text = lines[size_t(line)];
        text = std::string(*KeyName(text)) + "=" + std::string(value);
        return;
    }
    // A new key goes after the section's last non-blank line, before the blank lines that
    // separate it from the next section.
    size_t insertAt = size_t(header) + 1;
    for (size_t i = insertAt; i < lines.size() && !SectionName(lines[i]); ++i)
        if (!Trim(lines[i]).empty()) insertAt = i + 1;
    lines.insert(lines.begin() + long(insertAt), std::string(Trim(key)) + "=" + std::string(value));
}

std::string IniDocument::Text() const {
    std::string text;
    for (const std::string& line : lines) text += line + newline;
    return text;
}

std::string ResolveIniPath(std::string_view name) {
    std::string path = HostPath(name);
    if (path.find('/') == std::string::npos) path = JoinPath(WindowsFolder(), path);
    return FindNoCase(path);
}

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
    std::string path = ResolveIniPath(file);
    FolderTurn turn(path);
    bool isMissing = false;
    std::shared_ptr<const IniDocument> old = ReadDocument(path, &isMissing);
    if (!old && !isMissing) return false;
    IniDocument document = old ? *old : IniDocument();
    for (const IniValue& entry : values) document.Set(entry.section, entry.key, entry.value);
    return WriteDocument(path, document);
}

uint64_t IniFilesParsed() { return gParseCount.load(); }
