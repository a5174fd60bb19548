#include "common/file_flush.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/file_system.h"

namespace integrador {
namespace {

// Enough flushes in flight for a journaling file system to group them, few enough to be cheap
// to start for every batch.
constexpr size_t kFlushThreads = 8;

int flushFile(const std::string& path) {
  int error = 0;
  platform::OpenFile file = platform::OpenFile::forUpdating(path, error);
  if (!file.isOpen()) return error;
  error = file.flush();
  const int closeError = file.close();
  return error != 0 ? error : closeError;
}

}  // namespace

std::vector<int> flushFilesTogether(const std::vector<std::string>& paths) {
  std::vector<int> errors(paths.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < paths.size(); i = next++) errors[i] = flushFile(paths[i]);
  };
  std::vector<std::thread> helpers;
  const size_t threads = std::min(kFlushThreads, paths.size());
  try {
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads: the ones started and this one do the work.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return errors;
}

int syncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::pathSeparators());
  return syncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

int syncFolder(const std::string& folder) { return platform::flushFolder(folder); }

bool createFolderDurably(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && std::strchr(platform::pathSeparators(), folder.back()) != nullptr) folder.pop_back();
  if (const int error = platform::createFolder(folder); error != 0)
    return error == EEXIST && platform::followedStatus(folder).kind == platform::EntryKind::Folder;
  return syncFolderOf(folder) == 0;
}

}  // namespace integrador
