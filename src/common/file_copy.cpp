#include "common/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/file_flush.h"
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

namespace {

// Writes the copy of `source` under `temp` (the temporary of `target`), keeping the source's
// times and permission bits; flushed to the disk when `durable`, else only sent on its way there
// (a later flush finds less to do). The temporary is removed on failure.
void writeCopy(const std::string& source, const std::string& target, const std::string& temp, bool durable) {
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
  if (durable) {
    if (::fsync(out.fd) != 0) fail(errno);
  } else {
    startWriteback(out.fd);
  }
  const int closeResult = ::close(out.fd);
  out.fd = -1;
  if (closeResult != 0) fail(errno);
}

}  // namespace

void copyFileKeepingTime(const std::string& source, const std::string& target) {
  const std::string temp = temporaryNameOf(target);
  // On the disk before it takes its name: after a power cut the name holds the whole copy or
  // nothing, never an empty file.
  writeCopy(source, target, temp, true);
  auto fail = [&](int error) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot copy " + source + " to " + target + ": " + std::strerror(error));
  };
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  if (const int error = syncFolderOf(target); error != 0) fail(error);
}

bool isCopyInPlace(const std::string& target) {
  struct stat st {};
  return ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

CopyBatch::~CopyBatch() {
  for (const Copy& copy : copies_)
    if (!copy.published) ::unlink(temporaryNameOf(copy.target).c_str());
}

size_t CopyBatch::stage(const std::string& source, const std::string& target) {
  Copy copy{source, target};
  if (isCopyInPlace(target)) {
    copy.present = true;
  } else {
    writeCopy(source, target, temporaryNameOf(target), false);
  }
  copies_.push_back(std::move(copy));
  return copies_.size() - 1;
}

void CopyBatch::publish() {
  std::vector<size_t> staged;
  std::vector<std::string> temporaries;
  for (size_t i = 0; i < copies_.size(); ++i) {
    if (copies_[i].present) continue;
    staged.push_back(i);
    temporaries.push_back(temporaryNameOf(copies_[i].target));
  }
  if (staged.empty()) return;
  // Every copy flushed before any of them takes its name, all of them at once: after a power cut
  // a name holds its whole copy or is not there.
  const std::vector<int> errors = flushFilesTogether(temporaries);
  std::vector<std::string> folders;
  for (size_t k = 0; k < staged.size(); ++k) {
    Copy& copy = copies_[staged[k]];
    const std::string& temp = temporaries[k];
    const int error = errors[k] != 0 ? errors[k] : (::rename(temp.c_str(), copy.target.c_str()) == 0 ? 0 : errno);
    if (error != 0) {
      copy.failure = "cannot copy " + copy.source + " to " + copy.target + ": " + std::strerror(error);
      ::unlink(temp.c_str());
      continue;
    }
    copy.published = true;
    const size_t slash = copy.target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : copy.target.substr(0, slash + 1);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    if (const int error = syncFolder(folder); error != 0)
      throw std::runtime_error("cannot flush the folder " + folder + ": " + std::strerror(error));
  }
}

const std::string& CopyBatch::failure(size_t index) const { return copies_.at(index).failure; }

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

void moveFileDurably(const std::string& source, const std::string& target) {
  moveFileKeepingExisting(source, target);
  // The new name first: flushing the source's folder first could leave the file with no name.
  for (const std::string* path : {&target, &source}) {
    if (const int error = syncFolderOf(*path); error != 0)
      throw std::runtime_error("moved " + source + " to " + target + " but cannot flush its folder: " +
                               std::strerror(error));
  }
}

void deleteFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0)
    throw std::runtime_error("cannot delete " + path + ": " + std::strerror(errno));
}

}  // namespace integrador
