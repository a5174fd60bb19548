#include "common/file_flush.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "common/daily_log.h"
#include "common/progress.h"
#include "platform/file_system.h"

namespace integrador {
namespace {

// Enough flushes in flight for a journaling file system to group them, few enough to be cheap
// to start for every batch.
constexpr size_t kFlushThreads = 8;

std::atomic<void (*)()> helperStartHook{nullptr};
std::atomic<int (*)(const std::string&)> folderFlush{nullptr};

// The folders whose refused flush was logged already (a handful: those the service writes into).
std::mutex refusedFoldersMutex;
std::set<std::string> refusedFolders;

int flushFile(const std::string& path, size_t index, const BeforeFlush& beforeFlush) {
  int error = 0;
  platform::OpenFile file = platform::OpenFile::forUpdating(path, error);
  if (!file.isOpen()) return error;
  if (beforeFlush) error = beforeFlush(index, file);
  if (error == 0) error = file.flush();
  const int closeError = file.close();
  markProgress();  // a flush on a slow volume is work moving on, not a stall
  return error != 0 ? error : closeError;
}

}  // namespace

void setFlushHelperStartHookForTesting(void (*hook)()) { helperStartHook = hook; }

std::vector<int> flushFilesTogether(const std::vector<std::string>& paths, const BeforeFlush& beforeFlush) {
  std::vector<int> errors(paths.size(), 0);
  const size_t threads = std::min(kFlushThreads, paths.size());
  std::vector<std::thread> helpers;
  helpers.reserve(threads);  // starting a helper never reallocates the vector that owns the others
  std::atomic<size_t> next{0};
  auto work = [&]() noexcept {
    for (size_t i = next++; i < paths.size(); i = next++) {
      try {
        errors[i] = flushFile(paths[i], i, beforeFlush);
      } catch (...) {
        errors[i] = ENOMEM;  // out of memory for its handle: not flushed, said so
      }
    }
  };
  try {
    for (size_t t = 1; t < threads; ++t) {
      if (void (*hook)() = helperStartHook.load()) hook();
      helpers.emplace_back(work);
    }
  } catch (...) {
    // No more threads (or no memory for one): the ones started and this one do the work.
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return errors;
}

int syncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of(platform::pathSeparators());
  return syncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

int syncFolder(const std::string& folder) {
  int (*const flush)(const std::string&) = folderFlush.load();
  const int result = flush != nullptr ? flush(folder) : platform::flushFolder(folder);
  if (result != platform::kFolderFlushRefused) return result;
  bool first = false;
  {
    // Taken before the warning is written: the log's own folder may be the one refused.
    const std::lock_guard<std::mutex> lock(refusedFoldersMutex);
    first = refusedFolders.insert(folder).second;
  }
  if (first)
    writeLog("Warning: the system refuses to flush the folder " + folder +
             "; its new names are kept only as far as the file system's journal keeps them on a power cut");
  return 0;
}

void setFolderFlushForTesting(int (*flush)(const std::string& folder)) { folderFlush.store(flush); }

bool createFolderDurably(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && std::strchr(platform::pathSeparators(), folder.back()) != nullptr) folder.pop_back();
  if (const int error = platform::createFolder(folder); error != 0)
    return error == EEXIST && platform::followedStatus(folder).kind == platform::EntryKind::Folder;
  return syncFolderOf(folder) == 0;
}

}  // namespace integrador
