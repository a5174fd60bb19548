#include "common/safe_path.h"

#include "platform/file_system.h"

namespace integrador {

namespace {

bool startsWithDrive(std::string_view path) {
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return path.size() >= 2 && letter(path[0]) && path[1] == ':';
}

}  // namespace

std::optional<std::string> relativePathBelow(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!path.empty() && path.front() == '/') return std::nullopt;
  if (startsWithDrive(path)) return std::nullopt;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return std::nullopt;
    start = end + 1;
  }
  return path;
}

bool isPlainFileName(std::string_view name) {
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && name != ".." &&
         !startsWithDrive(name);
}

bool foldersBelowAreReal(const std::string& folder, const std::string& relative) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  for (size_t start = 0, slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
    path += relative.substr(start, slash - start + 1);
    const platform::EntryStatus status = platform::entryStatus(path.substr(0, path.size() - 1));
    if (status.error != 0) return true;  // missing: the write says so
    if (status.kind != platform::EntryKind::Folder) return false;
  }
  return true;
}

}  // namespace integrador
