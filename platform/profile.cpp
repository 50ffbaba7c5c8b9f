#include "platform/profile.h"

#include "platform/file_names.h"
#include "platform/windows_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

std::optional<std::string> ReadWholeFile(const std::string& path) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return std::nullopt;
    std::string text;
    char chunk[4096];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, in)) > 0) text.append(chunk, count);
    bool isRead = !std::ferror(in);
    std::fclose(in);
    if (!isRead) return std::nullopt;
    return text;
}

// Writes the new text beside the file and then puts it in the file's place, so the old text
// stays whole until the new one is complete. A link is followed to the file it names, and a
// file that may not be written is left alone.
bool WriteFileReplacing(const std::string& link, const std::string& text) {
    char* real = ::realpath(link.c_str(), nullptr);
    std::string path = real ? real : link;
    std::free(real);
    if (PathExists(path) && ::access(path.c_str(), W_OK) != 0) return false;
    std::string temporary = path + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    struct stat info;
    ::fchmod(fd, ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644);
    bool isWritten = true;
    for (size_t done = 0; isWritten && done < text.size();) {
        ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        isWritten = count > 0;
        if (isWritten) done += size_t(count);
    }
    isWritten = ::close(fd) == 0 && isWritten;
    if (isWritten && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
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
    std::optional<std::string> text = ReadWholeFile(ResolveIniPath(file));
    if (!text) return Cut(fallback, bufferSize);
    std::optional<std::string> value = IniDocument(*text).Find(section, key);
    return Cut(value ? std::string_view(*value) : fallback, bufferSize);
}

int32_t ReadIniInt(std::string_view file, std::string_view section, std::string_view key,
                   int32_t fallback) {
    std::optional<std::string> text = ReadWholeFile(ResolveIniPath(file));
    std::optional<std::string> value;
    if (text) value = IniDocument(*text).Find(section, key);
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
    std::string path = ResolveIniPath(file);
    std::optional<std::string> text = ReadWholeFile(path);
    if (!text) {
        if (PathExists(path)) return false;
        text.emplace();
    }
    IniDocument document(*text);
    document.Set(section, key, value);
    return WriteFileReplacing(path, document.Text());
}
