#pragma once

#include <string>

// Writes the loader's resource of that name as an executable file at path, in place of a file
// there only once the new one is whole (WriteNewFile); false when the resource is missing or
// the file cannot be written (then what was at path stays as it was, and no partial file).
[[nodiscard]] bool WriteCarriedFile(const char* resource, const std::string& path);
