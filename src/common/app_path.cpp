#include "common/app_path.h"

#include <climits>
#include <unistd.h>

#include "common/files.h"

namespace integrador {
namespace {

std::string& overridePath() {
  static std::string path;
  return path;
}

}  // namespace

std::string executablePath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string getAppPath() {
  if (!overridePath().empty()) return overridePath();
  const std::string exe = executablePath();
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "./";
  return exe.substr(0, slash + 1);
}

void setAppPath(const std::string& folder) {
  overridePath() = folder.empty() ? std::string() : withTrailingSeparator(folder);
}

}  // namespace integrador
