#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace integrador::platform {

FileHold::~FileHold() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

FileHold::FileHold(FileHold&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

FileHold& FileHold::operator=(FileHold&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

std::optional<FileHold> holdLockFile(const std::string& path, const std::string& holder, std::string& heldBy) {
  // flock holds through a descriptor opened for reading too: a file another account made is held
  // all the same, only not rewritten.
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EACCES) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    heldBy.clear();
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n > 0) heldBy.assign(buffer, static_cast<size_t>(n));
    ::close(fd);
    if (error == EWOULDBLOCK) return std::nullopt;
    throw std::runtime_error("cannot lock " + path + ": " + std::strerror(error));
  }
  if (writable && ::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, holder.data(), holder.size(), 0);
  }
  FileHold hold;
  hold.handle_ = fd;
  return hold;
}

long currentProcessId() { return static_cast<long>(::getpid()); }

}  // namespace integrador::platform
