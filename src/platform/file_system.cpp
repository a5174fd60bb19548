// What every system's files share: an open file's lifetime over its handle, and error texts.
#include "platform/file_system.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace integrador::platform {

std::string errorText(int error) { return std::strerror(error); }

OpenFile::OpenFile() = default;
OpenFile::OpenFile(OpenFile&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}
OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kClosed);
  }
  return *this;
}
OpenFile::~OpenFile() { close(); }

bool OpenFile::isOpen() const { return handle_ != kClosed; }

int createFolders(const std::string& path, std::vector<std::string>& made) {
  const std::string folder = normalFolder(path);
  if (followedStatus(folder).kind == EntryKind::Folder) return 0;
  // The missing levels, innermost first, up to the first that exists.
  std::vector<std::string> missing;
  for (std::string level = folder; followedStatus(level).kind == EntryKind::Missing;) {
    missing.push_back(level);
    const size_t slash = level.find_last_of(pathSeparators());
    if (slash == std::string::npos || slash <= 1 || level[slash - 1] == ':') break;  // a root: nothing above
    level.erase(slash);
  }
  if (missing.empty()) return ENOTDIR;  // the name is taken by a file
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (const int error = createFolder(*level); error != 0 && error != EEXIST) return error;
    made.push_back(*level);
  }
  return 0;
}

}  // namespace integrador::platform
