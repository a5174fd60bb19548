#include "common/files.h"

#include "common/encoding.h"
#include "platform/file_system.h"

namespace integrador {

std::optional<std::string> readFileBytes(const std::string& path) {
  // Links followed: the operator's own files (the settings, credentials) may be links.
  int error = 0;
  platform::OpenFile in = platform::OpenFile::forReading(path, error, platform::OpenFile::Links::Follow);
  if (!in.isOpen() || in.status().kind != platform::EntryKind::Regular) return std::nullopt;
  std::string data;
  char buffer[64 * 1024];
  for (;;) {
    const int64_t n = in.read(buffer, sizeof buffer, error);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

std::optional<std::vector<std::string>> readTextLines(const std::string& path) {
  auto bytes = readFileBytes(path);
  if (!bytes) return std::nullopt;
  const std::string text = decodeTextFile(*bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > start && text[stop - 1] == '\r') --stop;
    lines.emplace_back(text.substr(start, stop - start));
    start = end + 1;
  }
  return lines;
}

bool fileExists(const std::string& path) { return platform::followedStatus(path).kind == platform::EntryKind::Regular; }

bool directoryExists(const std::string& path) {
  return platform::followedStatus(path).kind == platform::EntryKind::Folder;
}

std::string withTrailingSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + platform::pathSeparator();
}

}  // namespace integrador
