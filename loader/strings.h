#pragma once

#include <string>
#include <string_view>

// The text routines every part of the loader builds its names with. Folder texts end in the
// folder separator, and file names are made by appending a plain name to them.

// A copy of text with every blank replaced by '_'.
std::string SpaceToUnderscore(std::string_view text);

// -1 when text holds a blank, else 0.
int ContainsSpace(std::string_view text);

// Appends the folder separator to text unless it already ends with one.
void IncludeBackslash(std::string& text);

// Exactly count bytes of characters (count -1: up to the first zero byte), cut at the first
// zero byte among them; for fixed-width fields of raw headers.
std::string PCharToString(const char* characters, int count);

// For n > 0 the first n characters (all of a shorter text), for n = 0 the whole text, for
// n < 0 all but the last -n characters; empty when that leaves nothing.
std::string LeftString(std::string_view text, int n);

// The folder part of a file's path, ending in the folder separator; empty for a bare name.
std::string FolderOfFile(std::string_view path);

// The text with the ASCII letters in upper case, and in lower case.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
