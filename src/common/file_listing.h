// Folder listing by a wildcard pattern, in the manner of the Windows file search.
//
// The pattern is a path whose last component may hold "*" (any run of characters, also none)
// and "?" (one character), compared without regard to ASCII letter case; the part before the
// last "/" names the folder (the current folder when there is none). The result holds the bare
// names of the regular files that match (a symbolic link counts by its target), hidden ones
// included, sorted by name so that every run sees the same order. A folder that cannot be read
// gives an empty list. Never throws but std::bad_alloc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace integrador {

std::vector<std::string> listFilesMatching(const std::string& pattern);

bool wildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace integrador
