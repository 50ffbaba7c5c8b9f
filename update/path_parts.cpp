/*
 * Compares whole parts only, so "a/../b" matches at its second part and "a..b" does not match.
 */
#include "update/path_parts.h"

bool HasParentPart(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}
