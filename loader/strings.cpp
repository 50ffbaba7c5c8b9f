/*
 * Works on plain bytes: each routine takes a view or pointer and returns a new value, except
 * IncludeBackslash, which edits the caller's string in place.
 */
#include "loader/strings.h"

#include <algorithm>
#include <cstring>

std::string SpaceToUnderscore(std::string_view text) {
    std::string copy(text);
    std::replace(copy.begin(), copy.end(), ' ', '_');
    return copy;
}

int ContainsSpace(std::string_view text) {
    return text.find(' ') == std::string_view::npos ? 0 : -1;
}

void IncludeBackslash(std::string& text) {
    // An empty text becomes "/", so a relative empty folder turns into the root.
    if (text.empty() || text.back() != '/') text += '/';
}

std::string PCharToString(const char* characters, int count) {
    size_t length = count < 0 ? std::strlen(characters) : size_t(count);
    std::string_view field(characters, length);
    // With no zero byte, find gives npos and substr keeps the whole field.
    return std::string(field.substr(0, field.find('\0')));
}

std::string LeftString(std::string_view text, int n) {
    long length = long(text.size());
    // For "abc.txt", n = -4 leaves 7 - 4 = 3 characters, "abc"; n = 20 is held to 7.
    if (n > 0) length = std::min(length, long(n));
    else if (n < 0) length += n;
    if (length <= 0) return {};
    return std::string(text.substr(0, size_t(length)));
}

std::string FolderOfFile(std::string_view path) {
    size_t separator = path.rfind('/');
    if (separator == std::string_view::npos) return {};
    return std::string(path.substr(0, separator + 1));
}

std::string UpperCase(std::string_view text) {
    std::string copy(text);
    for (char& c : copy)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return copy;
}

std::string LowerCase(std::string_view text) {
    std::string copy(text);
    for (char& c : copy)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return copy;
}
