// Folder listing by a wildcard pattern, in the manner of the Windows file search.
//
// The pattern is a path whose last component may hold "*" (any run of characters, also none)
// and "?" (one character), compared without regard to ASCII letter case with the entry's long
// name (never a Windows short 8.3 name); the part before the last separator names the folder (the current folder when there is none). The listing yields the bare
// names of the regular files that match, hidden ones included, in the order the folder returns
// them, one at a time: its memory does not grow with the folder. A symbolic link is never
// followed: it is no regular file, whatever it points at (nor is a FIFO, a socket or a device).
// Deleting a name already returned, or adding subfolders, during the walk is safe. A folder that cannot be read lists nothing. Nothing here throws but std::bad_alloc.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <string_view>

#include "platform/file_system.h"

namespace integrador {

class FileListing {
 public:
  explicit FileListing(const std::string& pattern);
  FileListing(const FileListing&) = delete;
  FileListing& operator=(const FileListing&) = delete;

  // The next matching regular file; false when there is none left. With `regular` given, every
  // matching entry is yielded and *regular tells whether it is a regular file.
  bool next(std::string& name, bool* regular = nullptr);

 private:
  // The pattern's folder and its name part.
  explicit FileListing(const std::pair<std::string, std::string>& folderAndName);

  std::string namePattern_;
  platform::FolderReader folder_;
};

bool wildcardMatch(std::string_view pattern, std::string_view name);

// How many names the listing of `pattern` yields.
int countFiles(const std::string& pattern);

}  // namespace integrador
