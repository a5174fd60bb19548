#include "common/app_path.h"

#include "common/files.h"
#include "platform/file_system.h"

namespace integrador {
namespace {

std::string& overridePath() {
  static std::string path;
  return path;
}

}  // namespace

std::string executablePath() { return platform::executablePath(); }

std::string getAppPath() {
  if (!overridePath().empty()) return overridePath();
  const std::string exe = executablePath();
  const size_t slash = exe.find_last_of(platform::pathSeparators());
  if (slash == std::string::npos) return "./";
  return exe.substr(0, slash + 1);
}

void setAppPath(const std::string& folder) {
  overridePath() = folder.empty() ? std::string() : withTrailingSeparator(folder);
}

}  // namespace integrador
