#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/system_parts.h"

namespace integrador::platform::parts {

ResolvedAddresses::ResolvedAddresses(const std::string& host, const std::string& service) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
    throw std::runtime_error("Host not found: " + host + " (" + ::gai_strerror(rc) + ")");
  list_ = list;
}

ResolvedAddresses::~ResolvedAddresses() {
  if (list_ != nullptr) ::freeaddrinfo(static_cast<addrinfo*>(list_));
}

const void* ResolvedAddresses::next(const void* address) { return static_cast<const addrinfo*>(address)->ai_next; }

std::intptr_t connectSocket(const void* address, std::chrono::steady_clock::time_point deadline, std::string& error,
                            bool& refused, bool& timedOut) {
  const addrinfo* a = static_cast<const addrinfo*>(address);
  const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 1) {
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      rc = err == 0 ? 0 : -1;
      errno = err;
    } else {
      rc = -1;
      errno = ETIMEDOUT;
    }
  }
  if (rc == 0) return fd;
  refused = errno == ECONNREFUSED;
  timedOut = errno == ETIMEDOUT;
  error = std::strerror(errno);
  ::close(fd);
  return -1;
}

void closeSocket(std::intptr_t socket) noexcept { ::close(static_cast<int>(socket)); }

}  // namespace integrador::platform::parts
