// The Windows way of finding a library's TCP connections (a scan of the process's handles): a
// connection opened between markBefore and take is found, one opened before is not, and
// shutdownAll ends a call that waits on it; shutdownSinceMark ends one before take (a logon still
// under way). Here the "library" is the test's own Winsock code.
#include "platform/library_sockets.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <thread>

namespace integrador::platform {
namespace {

struct Winsock {
  Winsock() {
    WSADATA data;
    EXPECT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  ~Winsock() { ::WSACleanup(); }
};

// A listener on 127.0.0.1 and connections to it, closed at the end.
class Loopback {
 public:
  Loopback() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    int length = sizeof address_;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
  }
  ~Loopback() {
    for (SOCKET s : open_) ::closesocket(s);
    ::closesocket(listener_);
  }
  // A connected client socket, its server side accepted.
  SOCKET connect() {
    const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    open_.push_back(client);
    open_.push_back(::accept(listener_, nullptr, nullptr));
    return client;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  sockaddr_in address_{};
  std::vector<SOCKET> open_;
};

// Expects a receive waiting on `library` to end at once when `cut` runs: it returns 0 (the
// connection shut down) well before its own 10-second time-out.
template <class Cut>
void expectWaitEndedBy(SOCKET library, Cut&& cut) {
  const DWORD tenSeconds = 10000;
  ::setsockopt(library, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&tenSeconds), sizeof tenSeconds);
  int received = -2;
  std::thread call([&] {
    char octet;
    received = ::recv(library, &octet, 1, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cut();
  call.join();
  EXPECT_EQ(received, 0) << "the waiting call ended by the shutdown, not by its own time-out (error "
                         << ::WSAGetLastError() << ")";
}

// A call of the library waiting on a connection opened after markBefore ends when the
// connections are shut down, through take and shutdownAll (a statement) or through
// shutdownSinceMark (a logon still under way); the connection opened before is left alone.
TEST(LibrarySocketsWindows, ShutsDownOnlyTheConnectionsOpenedSinceTheMark) {
  Winsock winsock;
  struct Case {
    const char* name;
    bool taken;
  } cases[] = {{"statement", true}, {"logon", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback loopback;
    const SOCKET earlier = loopback.connect();
    LibrarySockets sockets;
    sockets.markBefore();
    const SOCKET library = loopback.connect();
    if (c.taken) sockets.take();
    expectWaitEndedBy(library, [&] {
      if (c.taken) {
        sockets.shutdownAll();
      } else {
        sockets.shutdownSinceMark();
      }
    });
    EXPECT_EQ(::send(earlier, "x", 1, 0), 1) << "the connection opened before the mark is untouched";
  }
}

}  // namespace
}  // namespace integrador::platform
