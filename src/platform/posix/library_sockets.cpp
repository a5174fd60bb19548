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

// Calls `use(fd)` for each TCP socket (IPv4 or IPv6) of the process that is not among `before`:
// a connected one, or with `connecting` also one whose connect is still under way.
template <class Use>
void forEachNewTcpSocket(const std::set<std::uint64_t>& before, bool connecting, Use&& use) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    struct stat st {};
    if (fd == own || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || before.count(st.st_ino) != 0) continue;
    int type = 0;
    socklen_t length = sizeof type;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) continue;
    auto* named = reinterpret_cast<sockaddr*>(&address);
    const int found = connecting ? ::getsockname(fd, named, &addressLength) : ::getpeername(fd, named, &addressLength);
    if (found != 0 || (address.ss_family != AF_INET && address.ss_family != AF_INET6)) continue;
    use(fd);
  }
  ::closedir(dir);
}

}  // namespace

LibrarySockets::~LibrarySockets() { closeAll(); }

void LibrarySockets::markBefore() { before_ = openSockets(); }

// A duplicate stays valid whatever the library does with its own descriptor.
void LibrarySockets::take() {
  closeAll();
  forEachNewTcpSocket(before_, false, [this](int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy >= 0) kept_.push_back(copy);
  });
}

void LibrarySockets::shutdownAll() noexcept {
  for (const std::intptr_t fd : kept_) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
}

// The library's own descriptors are shut down in place: its connect is still under way, so it
// neither closes nor reuses them until that call returns.
void LibrarySockets::shutdownSinceMark() noexcept {
  forEachNewTcpSocket(before_, true, [](int fd) { ::shutdown(fd, SHUT_RDWR); });
}

void LibrarySockets::closeAll() noexcept {
  for (const std::intptr_t fd : kept_) ::close(static_cast<int>(fd));
  kept_.clear();
}

}  // namespace integrador::platform
