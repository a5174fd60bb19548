// Shared by the fuzz targets: a failed property ends the run the way a sanitizer report does, and
// whatever a target must write goes into one temporary folder of its own, removed at exit.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzzsupport {

[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::abort();  // libFuzzer keeps the input that got here
}

// A fresh folder below $TMPDIR (or /tmp), ending in "/", deleted with its content at exit. (Held
// on the heap for good: the exit handler that deletes the folder still reads its name.)
inline const std::string& tempFolder() {
  static const std::string* const folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/integrador-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    auto* name = new std::string(pattern + "/");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(tempFolder(), ignored);
    });
    return name;
  }();
  return *folder;
}

// Empties a folder of the temporary one (not its subfolders), so a long run does not fill the disk.
inline void emptyFolder(const std::string& folder) {
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(dir))
      if (e->d_type == DT_REG) ::unlink((folder + e->d_name).c_str());
    ::closedir(dir);
  }
}

// Whether a relative path taken from outside, joined to a folder, names something inside that
// folder: not absolute, no drive, no ".." component, no "\" or NUL left, and its lexical
// normal form still begins with the folder.
inline std::string whyItLeaves(std::string_view relative) {
  if (!relative.empty() && relative.front() == '/') return "absolute";
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (relative.size() >= 2 && letter(relative[0]) && relative[1] == ':') return "drive";
  if (relative.find('\\') != std::string_view::npos) return "backslash left";
  if (relative.find('\0') != std::string_view::npos) return "NUL";
  for (size_t start = 0; start <= relative.size();) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    if (relative.substr(start, end - start) == "..") return "\"..\" component";
    start = end + 1;
  }
  const std::filesystem::path folder = "/srv/integration";
  const std::string joined = (folder / std::filesystem::path(std::string(relative))).lexically_normal().string();
  if (joined != folder.string() && joined.rfind(folder.string() + "/", 0) != 0) return "resolves to " + joined;
  return {};
}

}  // namespace fuzzsupport

#define FUZZ_CHECK(condition, detail) \
  ((condition) ? static_cast<void>(0) : ::fuzzsupport::fail(__FILE__, __LINE__, #condition, (detail)))
