#include "common/file_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>


namespace integrador {
namespace {

// Enough flushes in flight for a journaling file system to group them, few enough to be cheap
// to start for every batch.
constexpr size_t kFlushThreads = 8;

int flushFile(const std::string& path) {
  // Opened for writing: a flush through a read-only handle is not honoured everywhere.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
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

void startWriteback(int fd) { ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int syncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return syncFolder(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

int syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

bool createFolderDurably(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (::mkdir(folder.c_str(), 0777) != 0) {
    struct stat st {};
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return syncFolderOf(folder) == 0;
}

}  // namespace integrador
