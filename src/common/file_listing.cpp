#include "common/file_listing.h"

#include <utility>


namespace integrador {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
  // Greedy match with one backtrack point for the last "*": linear in practice.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

// The folder of a pattern ("./" when it names none) and the name part after it.
std::pair<std::string, std::string> splitPattern(const std::string& pattern) {
  const std::size_t slash = pattern.find_last_of(platform::pathSeparators());
  if (slash == std::string::npos) return {"./", pattern};
  return {pattern.substr(0, slash + 1), pattern.substr(slash + 1)};
}

}  // namespace

FileListing::FileListing(const std::string& pattern) : FileListing(splitPattern(pattern)) {}

FileListing::FileListing(const std::pair<std::string, std::string>& folderAndName)
    : namePattern_(folderAndName.second), folder_(folderAndName.first) {}

bool FileListing::next(std::string& name, bool* regular) {
  std::string candidate;
  platform::EntryKind kind;
  while (folder_.next(candidate, kind)) {
    if (!wildcardMatch(namePattern_, candidate)) continue;
    // The entry itself, never what a link points at.
    const bool isRegular = kind == platform::EntryKind::Regular;
    if (isRegular || regular != nullptr) {
      if (regular != nullptr) *regular = isRegular;
      name = std::move(candidate);
      return true;
    }
  }
  return false;
}

int countFiles(const std::string& pattern) {
  FileListing listing(pattern);
  int count = 0;
  for (std::string name; listing.next(name);) ++count;
  return count;
}

}  // namespace integrador
