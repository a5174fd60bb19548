#include "platform/file_system.h"

#include <dirent.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace integrador::platform {
namespace {

EntryStatus statusFrom(const struct stat& st) {
  EntryStatus status;
  status.kind = S_ISREG(st.st_mode)   ? EntryKind::Regular
                : S_ISDIR(st.st_mode) ? EntryKind::Folder
                : S_ISLNK(st.st_mode) ? EntryKind::Link
                                      : EntryKind::Other;
  status.size = static_cast<uint64_t>(st.st_size);
  status.modified = {st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec)};
  status.changed = {st.st_ctim.tv_sec, static_cast<int32_t>(st.st_ctim.tv_nsec)};
  status.mode = st.st_mode & 07777;
  return status;
}

}  // namespace


const char* pathSeparators() { return "/"; }

char pathSeparator() { return '/'; }

EntryStatus entryStatus(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return EntryStatus::failure(errno);
  return statusFrom(st);
}

EntryStatus followedStatus(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return EntryStatus::failure(errno);
  return statusFrom(st);
}

namespace {

int fdOf(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

namespace {

// An OpenFile for the descriptor `fd`, or a closed one with `error` set when the open failed.
template <typename Make>
OpenFile opened(int fd, int& error, Make make) {
  if (fd < 0) {
    error = errno;
    return OpenFile();
  }
  error = 0;
  return make(fd);
}

}  // namespace

OpenFile OpenFile::forReading(const std::string& path, int& error, Links links) {
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == Links::Refuse ? O_NOFOLLOW : 0);
  return opened(::open(path.c_str(), flags), error, [](int fd) { return OpenFile(fd); });
}

OpenFile OpenFile::forWriting(const std::string& path, Create how, bool ownerOnly, int& error) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (how == Create::Exclusive ? O_EXCL : O_TRUNC);
  return opened(::open(path.c_str(), flags, ownerOnly ? 0600 : 0644), error, [](int fd) { return OpenFile(fd); });
}

OpenFile OpenFile::forAppending(const std::string& path, int& error) {
  OpenFile file = opened(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644), error, [](int fd) { return OpenFile(fd); });
  if (file.isOpen() && ::lseek(fdOf(file.handle_), 0, SEEK_END) < 0) {
    error = errno;
    file.close();
  }
  return file;
}

OpenFile OpenFile::forUpdating(const std::string& path, int& error) {
  return opened(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW), error,
                [](int fd) { return OpenFile(fd); });
}


EntryStatus OpenFile::status() const {
  if (!isOpen()) return EntryStatus::failure(EBADF);
  struct stat st {};
  if (::fstat(fdOf(handle_), &st) != 0) return EntryStatus::failure(errno);
  return statusFrom(st);
}

int64_t OpenFile::read(char* buffer, size_t size, int& error) {
  if (!isOpen()) {
    error = EBADF;
    return -1;
  }
  for (;;) {
    const ssize_t n = ::read(fdOf(handle_), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

int OpenFile::writeAll(std::string_view bytes) {
  if (!isOpen()) return EBADF;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fdOf(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

int OpenFile::seekToEnd() {
  if (!isOpen()) return EBADF;
  return ::lseek(fdOf(handle_), 0, SEEK_END) >= 0 ? 0 : errno;
}

int OpenFile::flush() {
  if (!isOpen()) return EBADF;
  return ::fsync(fdOf(handle_)) == 0 ? 0 : errno;
}

void OpenFile::startWriteback() {
  if (isOpen()) ::sync_file_range(fdOf(handle_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

int OpenFile::setTimesAndMode(const EntryStatus& from) {
  if (!isOpen()) return EBADF;
  if (::fchmod(fdOf(handle_), from.mode & 07777) != 0) return errno;
  const struct timespec times[2] = {{from.modified.seconds, from.modified.nanoseconds},
                                    {from.modified.seconds, from.modified.nanoseconds}};
  return ::futimens(fdOf(handle_), times) == 0 ? 0 : errno;
}

int OpenFile::restrictToOwner() {
  if (!isOpen()) return EBADF;
  return ::fchmod(fdOf(handle_), 0600) == 0 ? 0 : errno;
}

int OpenFile::tryLockExclusive() {
  if (!isOpen()) return EBADF;
  return ::flock(fdOf(handle_), LOCK_EX | LOCK_NB) == 0 ? 0 : (errno == EAGAIN ? EWOULDBLOCK : errno);
}

int OpenFile::close() {
  if (!isOpen()) return 0;
  const int rc = ::close(fdOf(handle_));
  handle_ = kClosed;
  return rc == 0 ? 0 : errno;
}

int renameReplacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int renameKeepingExisting(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a check, then a plain rename (a name taken in between is
  // replaced, which only a rival writer of the same folder could cause).
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return renameReplacing(from, to);
}

int removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int createFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno; }

int flushFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

struct FolderReader::State {
  DIR* dir = nullptr;
};

FolderReader::FolderReader(const std::string& folder) : state_(std::make_unique<State>()) {
  state_->dir = ::opendir(folder.empty() ? "." : folder.c_str());
}

FolderReader::~FolderReader() {
  if (state_->dir != nullptr) ::closedir(state_->dir);
}

bool FolderReader::next(std::string& name, EntryKind& kind) {
  if (state_->dir == nullptr) return false;
  while (const dirent* entry = ::readdir(state_->dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    switch (entry->d_type) {
      case DT_REG: kind = EntryKind::Regular; break;
      case DT_DIR: kind = EntryKind::Folder; break;
      case DT_LNK: kind = EntryKind::Link; break;
      case DT_UNKNOWN: {
        struct stat st {};
        kind = ::fstatat(::dirfd(state_->dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 ? statusFrom(st).kind
                                                                                             : EntryKind::Missing;
        break;
      }
      default: kind = EntryKind::Other;
    }
    name.assign(candidate);
    return true;
  }
  ::closedir(state_->dir);
  state_->dir = nullptr;
  return false;
}

std::string executablePath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  std::string base = cwd != nullptr ? cwd : ".";
  std::free(cwd);
  if (base.empty() || base.back() != '/') base += '/';
  return base + path;
}

bool isAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string normalFolder(const std::string& path) {
  std::string text = std::filesystem::path(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool mayReadFolder(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), R_OK | X_OK, AT_EACCESS) == 0;
}

bool mayWriteFolder(const std::string& folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

int isOwnerOnly(const std::string& path, bool& ownerOnly) {
  const EntryStatus status = entryStatus(path);
  ownerOnly = status.error == 0 && (status.mode & 077) == 0;
  return status.error;
}

const char* ownerOnlyRemedy() { return "chmod 600 it"; }

std::string currentUserName() {
  if (const passwd* pw = ::getpwuid(::geteuid())) return pw->pw_name;
  return "uid " + std::to_string(::geteuid());
}

void writeStandardError(const std::vector<std::string_view>& pieces) {
  if (pieces.size() > static_cast<size_t>(IOV_MAX)) {
    std::string line;
    for (std::string_view piece : pieces) line += piece;
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    return;
  }
  std::vector<iovec> vectors;
  vectors.reserve(pieces.size());
  for (std::string_view piece : pieces) vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
  [[maybe_unused]] const ssize_t n = ::writev(STDERR_FILENO, vectors.data(), static_cast<int>(vectors.size()));
}

bool standardErrorIsConsole() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace integrador::platform
