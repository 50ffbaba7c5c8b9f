#pragma once

#include "platform/text_encoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// INI files with the rules the configuration files were written for: sections and keys are
// found without regard to letter case, the first of several equal ones counts, blanks around
// names and values are dropped and one pair of quotes around a value is removed, lines
// starting with ';' are comments. A UTF-8 byte-order mark at the start is read as nothing
// and kept. An edit changes only the line it must and keeps every other line as it was, each
// with its own line break (LF, CR LF, or none on a last line).
class IniDocument {
public:
    // The document of an 8-bit text.
    explicit IniDocument(std::string_view text = {});
    // The document a file's bytes hold: 8-bit text, or UTF-16 text after its mark (either
    // byte order). Nothing, with what is wrong, for bytes that are no text of either kind
    // (UTF-16 cut in half a character or holding half a pair; a NUL, which no settings text
    // holds and UTF-16 saved without its mark is full of), so they are never read as a file
    // without keys.
    static std::optional<IniDocument> FromFile(std::string_view bytes, std::string& problem);

    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    // Replaces the value of an existing key (its line keeps its line break), or adds the key
    // at the end of its section, or adds the section at the end of the document. A value the
    // reader would give back otherwise (blanks at either end, blanks only, wrapped in quotes)
    // is stored in double quotes, so Find gives back the value as it was set.
    void Set(std::string_view section, std::string_view key, std::string_view value);

    // The text, 8-bit (a UTF-16 file's as UTF-8), with an 8-bit file's mark.
    std::string Text() const;
    // The bytes of the file: the text in the encoding it was read in, behind its mark.
    // Nothing, with what is wrong, when a UTF-16 file's new text holds bytes that are no UTF-8.
    std::optional<std::string> FileBytes(std::string& problem) const;

private:
    // The line index of the section's header, or -1.
    int FindSection(std::string_view section) const;
    // The line index of the key inside the section that starts at line header, or -1.
    int FindKey(int header, std::string_view key) const;

    struct Line {
        std::string text;    // without its line break
        std::string ending;  // "\n", "\r\n", or on a last line without LF "" or "\r"
    };
    // Puts a new line before line at; the line before it gets a whole line break if it had
    // none (it was the last line).
    void Insert(size_t at, std::string text);

    std::vector<Line> lines;
    std::string byteOrderMark;  // the file's own, or empty
    TextEncoding encoding = TextEncoding::kEightBit;
    // The line break of every line the document adds: the first line's own (so a file
    // written with CR LF gets CR LF lines whatever its later lines end with), LF when the
    // first line has no LF or there are no lines.
    std::string newline = "\n";
};

struct IniValue {
    std::string section, key, value;
};

// Why the entry cannot be stored so that the next read gives it back, or empty when it can: a
// line break or NUL anywhere; a section name holding ']'; a key holding '=' or beginning
// (past its blanks) with '[' or ';'. The reason names the entry.
std::string IniEntryProblem(const IniValue& entry);

// Where a configuration file name points: a bare name (no '/') lies in the Windows folder, any
// other name is a path as it stands; a '\' in it is part of a folder's or file's name (a
// stored Windows path is made a host path by its reader, HostPath). An existing file is found
// whatever the letter case of its name.
std::string ResolveIniPath(std::string_view name);

// The value of key in section, or fallback when the file, the section or the key is
// missing; either is cut to bufferSize - 1 bytes, as a caller's fixed buffer would cut it.
std::string ReadIniText(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view fallback, size_t bufferSize);

// The value as a whole number: optional sign and decimal digits up to the first other
// character; a value without digits reads 0. A missing or empty value gives fallback.
int32_t ReadIniInt(std::string_view file, std::string_view section, std::string_view key,
                   int32_t fallback);

// Files larger than 1 MiB are no configuration files: they are neither read (every key
// falls back) nor written, and a write whose text would grow past 1 MiB is refused, so a
// write never leaves a file that the next read refuses. A file that cannot be used, a write
// that would make it too large and a write that fails for want of its turn are reported on
// stderr with the file's name, once while the same message repeats; IniError() has the
// message of every failure.

// Stores key = value, creating the file when it is missing (its folder must exist). The
// file is replaced as a whole only once the new text is written, so a failed write leaves
// the old file intact; a UTF-16 file stays UTF-16 behind its mark. False when the file cannot
// be read or written, or would grow too large, or has names that would keep the old text (a
// hard link, a name in /proc/self/fd or a link to one), or when the entry is one the next
// read would give back otherwise (IniEntryProblem) or a UTF-16 file cannot hold (bytes that
// are no UTF-8). Such a write is refused before the file is touched and said on stderr;
// IniError() has the reason.
[[nodiscard]] bool WriteIniText(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value);

// Stores several values in one replacement of the file: a reader sees all of them or none,
// and a failed write (a full disk) leaves the old file, or no file, as it was. Writers of
// one folder, in this process or others, take turns from the read to the rename, so no
// writer's change is lost to another's; the folder is the one the file really lies in, links
// followed; the file's name is matched in any letter case only within the turn. A writer
// waits for its turn at most two seconds; then, or when the folder cannot
// be locked at all (one that may be written but not read), the write fails. One refused
// entry refuses the whole write.
[[nodiscard]] bool WriteIniValues(std::string_view file, const std::vector<IniValue>& values);

// Whether the file's settings can be read: true when it was read, or when nothing is there
// (it holds no keys yet); false, with the reason naming the file, when something is there that
// cannot be read as settings (a folder, a file that may not be read or is too large, a link to
// nothing, bytes that are text of no encoding IniDocument::FromFile reads), so its keys are
// unknown rather than missing.
bool IsIniFileReadable(std::string_view file, std::string& problem);

// The whole file as one document, for a reader that goes through its sections and keys
// itself. Null when nothing is there (problem empty) or, with the reason naming the file,
// when it cannot be read as settings.
std::shared_ptr<const IniDocument> ReadIniFile(std::string_view file, std::string& problem);

// How many times a file has been read and parsed by the calls above, for tests: a run of
// reads of an unchanged file parses it once.
uint64_t IniFilesParsed();

// The message of this thread's last failed read or write of a file that is there.
const std::string& IniError();
