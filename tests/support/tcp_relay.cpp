#include "support/tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr int kMaxLinks = 64;

struct Link {
  int client = -1;
  int server = -1;
  bool frozen = false;
};

int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("relay: socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("relay: cannot listen on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool sendAll(int fd, const char* data, ssize_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

void closeLink(Link& link) {
  ::close(link.client);
  ::close(link.server);
  link.client = link.server = -1;
}

// The child's whole life: system calls only, no allocation (the parent may have other threads,
// whose locks the child inherits in whatever state they were).
[[noreturn]] void relayLoop(int listener, int signaller, int control, int acks, const sockaddr_in& target) {
  static Link links[kMaxLinks];
  static pollfd fds[3 + 2 * kMaxLinks];
  static int owner[3 + 2 * kMaxLinks];
  static char buffer[65536];
  int count = 0;
  for (;;) {
    int n = 0;
    fds[n++] = pollfd{control, POLLIN, 0};
    fds[n++] = pollfd{listener, POLLIN, 0};
    fds[n++] = pollfd{signaller, POLLIN, 0};
    for (int i = 0; i < count; ++i) {
      if (links[i].frozen) continue;
      owner[n] = i;
      fds[n++] = pollfd{links[i].client, POLLIN, 0};
      owner[n] = i;
      fds[n++] = pollfd{links[i].server, POLLIN, 0};
    }
    if (::poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      ::_exit(1);
    }
    if (fds[0].revents != 0) {
      char c = 0;
      if (::read(control, &c, 1) <= 0) ::_exit(0);  // the test process is gone
      for (int i = 0; i < count; ++i) links[i].frozen = (c == 'F');
      if (::write(acks, "k", 1) != 1) ::_exit(1);
      continue;
    }
    if (fds[2].revents != 0) {
      const int fd = ::accept4(signaller, nullptr, nullptr, SOCK_CLOEXEC);
      for (int i = 0; i < count; ++i) links[i].frozen = true;
      if (fd >= 0) ::close(fd);
      continue;
    }
    if (fds[1].revents != 0) {
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (count == kMaxLinks || server < 0 ||
          ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        continue;
      }
      links[count++] = Link{client, server, false};
      continue;
    }
    for (int k = 3; k < n; ++k) {
      if (fds[k].revents == 0) continue;
      Link& link = links[owner[k]];
      if (link.client < 0) continue;  // closed by its other side in this round
      const int from = fds[k].fd;
      const int to = from == link.client ? link.server : link.client;
      const ssize_t got = ::read(from, buffer, sizeof buffer);
      if (got <= 0 || !sendAll(to, buffer, got)) closeLink(link);
    }
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      if (links[i].client >= 0) links[kept++] = links[i];
    }
    count = kept;
  }
}

}  // namespace

TcpRelay::TcpRelay(const std::string& host, int port) {
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &target.sin_addr) != 1) {
    throw std::runtime_error("relay: not an IPv4 address: " + host);
  }
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("relay: pipe failed");
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    throw std::runtime_error("relay: pipe failed");
  }
  int listener = -1, signaller = -1;
  try {
    listener = listenOnLoopback(port_);
    signaller = listenOnLoopback(signalPort_);
  } catch (...) {
    for (const int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1], listener}) {
      if (fd >= 0) ::close(fd);
    }
    throw;
  }
  const pid_t parent = ::getpid();
  child_ = ::fork();
  if (child_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
    // Keep only the relay's own descriptors: an inherited socket of the test process would
    // otherwise stay open here after the test closes it.
    int keep[] = {listener, signaller, toChild[0], fromChild[1]};
    std::sort(keep, keep + 4);
    unsigned next = 3;
    for (const int fd : keep) {
      if (static_cast<unsigned>(fd) > next) ::close_range(next, static_cast<unsigned>(fd) - 1, 0);
      next = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(next, ~0U, 0);
    relayLoop(listener, signaller, toChild[0], fromChild[1], target);
  }
  ::close(listener);
  ::close(signaller);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  control_ = toChild[1];
  acks_ = fromChild[0];
  if (child_ < 0) {
    ::close(control_);
    ::close(acks_);
    throw std::runtime_error("relay: fork failed");
  }
}

TcpRelay::~TcpRelay() {
  ::close(control_);
  ::close(acks_);
  ::kill(child_, SIGKILL);
  ::waitpid(child_, nullptr, 0);
}

void TcpRelay::command(char c) {
  char ack = 0;
  if (::write(control_, &c, 1) != 1 || ::read(acks_, &ack, 1) != 1) {
    throw std::runtime_error("relay: the relay process does not answer");
  }
}

void TcpRelay::freeze() { command('F'); }

void TcpRelay::thaw() { command('T'); }

}  // namespace testsupport
