#include "common/file_listing.h"

#include <fcntl.h>
#include <sys/stat.h>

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

FileListing::FileListing(const std::string& pattern) {
  const std::size_t slash = pattern.rfind('/');
  folder_ = slash == std::string::npos ? "./" : pattern.substr(0, slash + 1);
  namePattern_ = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  dir_.reset(::opendir(folder_.c_str()));
}

bool FileListing::next(std::string& name, bool* regular) {
  if (!dir_) return false;
  while (const dirent* entry = ::readdir(dir_.get())) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == ".." || !wildcardMatch(namePattern_, candidate)) continue;
    // The entry itself, never what a symbolic link points at.
    bool isRegular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      isRegular = ::fstatat(::dirfd(dir_.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (isRegular || regular != nullptr) {
      if (regular != nullptr) *regular = isRegular;
      name.assign(candidate);
      return true;
    }
  }
  dir_.reset();
  return false;
}

int countFiles(const std::string& pattern) {
  FileListing listing(pattern);
  int count = 0;
  for (std::string name; listing.next(name);) ++count;
  return count;
}

}  // namespace integrador
