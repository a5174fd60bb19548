// Small file helpers shared by the subsystems.
//
// Paths are UTF-8. Folders are written with "/" and, where a folder is used as a prefix of file
// names, end in "/".
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace integrador {

// Whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFileBytes(const std::string& path);

// Lines of a text file decoded as decodeTextFile does; lines end at CR LF or LF, a final line
// break does not make an empty last line. Nothing when the file is missing or unreadable.
std::optional<std::vector<std::string>> readTextLines(const std::string& path);

bool fileExists(const std::string& path);
bool directoryExists(const std::string& path);

// Appends the system's separator ("/"; Windows: "\") unless the text is empty or already ends
// in "/" or "\".
std::string withTrailingSeparator(const std::string& folder);

}  // namespace integrador
