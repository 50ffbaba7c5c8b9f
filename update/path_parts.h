#pragma once

#include <string_view>

// Whether a path, with '/' or '\' between its parts, has a ".." part that could lead out of
// the folder it is taken in.
bool HasParentPart(std::string_view path);
