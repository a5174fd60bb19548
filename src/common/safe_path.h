// Checks on names that come from outside and become file names below a folder.
//
// Neither function touches the file system: they judge the text alone, so a name is refused
// before anything is opened.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace integrador {

// A relative path below a folder, where "\" and "/" both separate folders (senders on Windows
// write "sub\name.xml"). Refused (nothing returned): an absolute path (a first "/" or "\", which
// also covers "\\server\share"), a drive ("C:..."), any ".." component, or a NUL character.
// Otherwise the path with "/" separators; the empty name stays empty.
std::optional<std::string> relativePathBelow(std::string_view name);

// A name that stays one file in the folder: no "/" or "\", not "..", no drive ("C:..."), no NUL
// character. The drive is refused as relativePathBelow refuses it, so both downloads judge a
// name alike (on Linux "C:x.xml" would be a plain file; written by a Windows sender it is not).
bool isPlainFileName(std::string_view name);

// Whether every folder that `relative` (as relativePathBelow gives it) passes through below
// `folder` is a real folder, not a symbolic link (which could lead out of `folder`). Unlike the
// two checks above, it looks at the file system.
bool foldersBelowAreReal(const std::string& folder, const std::string& relative);

}  // namespace integrador
