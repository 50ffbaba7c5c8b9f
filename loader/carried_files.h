#pragma once

#include <string>

// Writes the loader's resource of that name as an executable file at path, in place of a
// file there; false when the resource is missing or the file cannot be written (then no
// partial file stays).
bool WriteCarriedFile(const char* resource, const std::string& path);
