#include "common/file_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace integrador {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the outcome (a delayed write error shows up here).
  int release() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
  throw FileWriteError(std::string(what) + " \"" + path + "\". " + std::strerror(err));
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

void writeFileBytes(const std::string& path, std::string_view bytes, WriteOptions options) {
  const mode_t mode = options.ownerOnly ? 0600 : 0644;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
  if (fd.get() < 0) fail("Cannot create file", path, errno);
  if (options.ownerOnly && ::fchmod(fd.get(), 0600) != 0) fail("Cannot protect file", path, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  if (options.durable && ::fsync(fd.get()) != 0) fail("Cannot write file", path, errno);
  if (fd.release() != 0) fail("Cannot write file", path, errno);
  if (options.durable) {
    Fd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0) fail("Cannot write file", path, errno);
  }
}

}  // namespace integrador
