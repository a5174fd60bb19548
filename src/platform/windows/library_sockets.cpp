#include "platform/library_sockets.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>

namespace integrador::platform {
namespace {

// Winsock is started once for the process and stays so (a library's sockets need it anyway).
bool winsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Windows keeps no list of a process's sockets, but a socket is a handle of the process, and
// handle values are multiples of 4 below a bound the process's handle count sets: each value is
// asked whether it is a connected TCP socket (IPv4 or IPv6). A handle of another kind answers
// WSAENOTSOCK and is left alone.
std::set<std::uint64_t> tcpConnections() {
  std::set<std::uint64_t> found;
  if (!winsockStarted()) return found;
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  const std::uintptr_t bound = std::max<std::uintptr_t>(16384, std::uintptr_t{count} * 16);
  for (std::uintptr_t value = 4; value < bound; value += 4) {
    const auto s = static_cast<SOCKET>(value);
    int type = 0;
    int length = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length) != 0 || type != SOCK_STREAM)
      continue;
    sockaddr_storage peer{};
    int peerLength = sizeof peer;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
    if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) found.insert(value);
  }
  return found;
}

}  // namespace

// The library's sockets themselves are kept (Winsock cannot duplicate a socket within a process):
// they are only shut down, never closed, and only while the library waits in a call on them, when
// it closes none of them.
LibrarySockets::~LibrarySockets() { closeAll(); }

void LibrarySockets::markBefore() { before_ = tcpConnections(); }

void LibrarySockets::take() {
  kept_.clear();
  for (const std::uint64_t value : tcpConnections())
    if (before_.count(value) == 0) kept_.push_back(static_cast<std::intptr_t>(value));
  before_.clear();
}

void LibrarySockets::shutdownAll() noexcept {
  for (const std::intptr_t value : kept_) ::shutdown(static_cast<SOCKET>(value), SD_BOTH);
}

void LibrarySockets::shutdownSinceMark() noexcept {
  for (const std::uint64_t value : tcpConnections())
    if (before_.count(value) == 0) ::shutdown(static_cast<SOCKET>(value), SD_BOTH);
}

void LibrarySockets::closeAll() noexcept { kept_.clear(); }

}  // namespace integrador::platform
