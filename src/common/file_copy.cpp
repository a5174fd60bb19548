#include "common/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "common/file_writer.h"

namespace integrador {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// An empty file where a copy should be: what a power cut before the copy reached the disk leaves.
bool isEmptyFile(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_size == 0; }

}  // namespace

void copyFileKeepingTime(const std::string& source, const std::string& target) {
  const std::string temp = temporaryNameOf(target);
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot copy " + source + " to " + target + ": " + std::strerror(error));
  };
  Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW)};
  if (in.fd < 0) throw std::runtime_error("cannot copy " + source + " to " + target + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode)) fail(EINVAL);
  // A fresh temporary (whatever was at its name, a link included, goes first), with the
  // original's permission bits whatever the umask.
  ::unlink(temp.c_str());
  Fd out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)};
  if (out.fd < 0) throw std::runtime_error("cannot copy " + source + " to " + target + ": " + std::strerror(errno));
  if (::fchmod(out.fd, st.st_mode & 07777) != 0) fail(errno);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      done += w;
    }
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(out.fd, times) != 0) fail(errno);
  // On the disk before it takes its name: after a power cut the name holds the whole copy or
  // nothing, never an empty file.
  if (::fsync(out.fd) != 0) fail(errno);
  const int closeResult = ::close(out.fd);
  out.fd = -1;
  if (closeResult != 0) fail(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  if (const int error = syncFolderOf(target); error != 0) fail(error);
}

void moveFileKeepingExisting(const std::string& source, const std::string& target) {
  auto fail = [&](int error) {
    throw std::runtime_error("cannot move " + source + " to " + target + ": " + std::strerror(error));
  };
  struct stat src {};
  if (::lstat(source.c_str(), &src) != 0) fail(errno);
  if (!S_ISREG(src.st_mode)) fail(EINVAL);  // a link or a special file is never moved nor copied
  // Only a regular, non-empty file counts as an earlier copy. An empty one is what a power cut
  // left; a link or anything else planted there is replaced, never written through.
  struct stat existing {};
  const bool present = ::lstat(target.c_str(), &existing) == 0;
  const bool keep = present && S_ISREG(existing.st_mode) && !(isEmptyFile(existing) && src.st_size > 0);
  if (keep) {
    deleteFile(source);
    return;
  }
  if (present) {
    if (::rename(source.c_str(), target.c_str()) == 0) return;
    if (errno != EXDEV) fail(errno);
  } else {
    int result = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) result = ::rename(source.c_str(), target.c_str());
    if (result == 0) return;
    const int error = errno;
    if (error == EEXIST) {  // it appeared meanwhile: keep it
      deleteFile(source);
      return;
    }
    if (error != EXDEV) fail(error);
  }
  // Another file system: the content is copied.
  copyFileKeepingTime(source, target);
  deleteFile(source);
}

void deleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0)
    throw std::runtime_error("cannot delete " + path + ": " + std::strerror(errno));
}

}  // namespace integrador
