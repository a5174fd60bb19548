#include "common/file_writer.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_flush.h"
#include "common/progress.h"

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
  throw FileWriteError(std::string(what) + " \"" + path + "\". " + std::strerror(err), err);
}

void flushFolderOf(const std::string& path) {
  if (const int error = syncFolderOf(path); error != 0) fail("Cannot write file", path, error);
}

// Writes what `produce` hands over into `path` itself (created, or truncated), never through a
// symbolic link. Failures name `reported` (the file the caller asked for).
void writeInPlace(const std::string& path, const OctetProducer& produce, const WriteOptions& options,
                  const std::string& reported) {
  const mode_t mode = options.ownerOnly ? 0600 : 0644;
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
  if (fd.get() < 0) fail("Cannot create file", reported, errno);
  if (options.ownerOnly && ::fchmod(fd.get(), 0600) != 0) fail("Cannot protect file", reported, errno);
  produce([&](std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("Cannot write file", reported, errno);
      }
      done += static_cast<size_t>(n);
    }
  });
  if (options.durable && ::fsync(fd.get()) != 0) fail("Cannot write file", reported, errno);
  if (fd.release() != 0) fail("Cannot write file", reported, errno);
}

}  // namespace

bool FileWriteError::concernsThisFileOnly() const {
  switch (errorNumber_) {
    case ENOENT:        // a folder of the name does not exist
    case ENOTDIR:       // a part of the name is a file, not a folder
    case EISDIR:        // the name is a folder
    case ENAMETOOLONG:  // the name, or a part of it, is too long for the file system
    case EINVAL:        // a character the file system refuses
    case EILSEQ:
    case ELOOP:         // a symbolic link where the file goes
      return true;
    default:
      return false;
  }
}

std::string temporaryNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, start) + "." + path.substr(start) + ".part";
}

void writeFileBytes(const std::string& path, std::string_view bytes, WriteOptions options) {
  writeFileFrom(path, [bytes](const OctetSink& sink) { sink(bytes); }, options);
}

void writeFileFrom(const std::string& path, const OctetProducer& produce, WriteOptions options) {
  markProgress();
  if (!options.atomic) {
    writeInPlace(path, produce, options, path);
    if (options.durable) flushFolderOf(path);
    return;
  }
  const std::string temporary = temporaryNameOf(path);
  try {
    writeInPlace(temporary, produce, options, path);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("Cannot create file", path, errno);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  if (options.durable) flushFolderOf(path);
}

int removeTemporaryFiles(const std::string& folder) {
  int removed = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= 6 || name[0] != '.' || name.compare(name.size() - 5, 5, ".part") != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  if (removed > 0) syncFolder(folder);
  return removed;
}

}  // namespace integrador
