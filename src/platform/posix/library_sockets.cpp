#include "platform/library_sockets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace integrador::platform {
namespace {

// The sockets the process holds now, by inode.
std::set<std::uint64_t> openSockets() {
  std::set<std::uint64_t> inodes;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return inodes;
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    if (entry->d_name[0] != '.' && ::fstat(std::atoi(entry->d_name), &st) == 0 && S_ISSOCK(st.st_mode)) {
      inodes.insert(st.st_ino);
    }
  }
  ::closedir(dir);
  return inodes;
}

}  // namespace

LibrarySockets::~LibrarySockets() { closeAll(); }

void LibrarySockets::markBefore() { before_ = openSockets(); }

// A duplicate stays valid whatever the library does with its own descriptor.
void LibrarySockets::take() {
  closeAll();
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    struct stat st {};
    if (fd == own || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || before_.count(st.st_ino) != 0) continue;
    int type = 0;
    socklen_t length = sizeof type;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        (peer.ss_family != AF_INET && peer.ss_family != AF_INET6)) {
      continue;
    }
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0) kept_.push_back(copy);
  }
  ::closedir(dir);
}

void LibrarySockets::shutdownAll() noexcept {
  for (const std::intptr_t fd : kept_) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
}

// The library's own descriptors are shut down in place: its connect is still under way, so it
// neither closes nor reuses them until that call returns.
void LibrarySockets::shutdownSinceMark() noexcept {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    struct stat st {};
    if (fd == own || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || before_.count(st.st_ino) != 0) continue;
    int type = 0;
    socklen_t length = sizeof type;
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
        (local.ss_family != AF_INET && local.ss_family != AF_INET6)) {
      continue;
    }
    ::shutdown(fd, SHUT_RDWR);
  }
  ::closedir(dir);
}

void LibrarySockets::closeAll() noexcept {
  for (const std::intptr_t fd : kept_) ::close(static_cast<int>(fd));
  kept_.clear();
}

}  // namespace integrador::platform
