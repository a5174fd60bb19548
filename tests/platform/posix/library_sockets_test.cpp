// The Linux way of finding a library's TCP connections (the process's descriptors): a call that
// waits on a connection opened after markBefore ends when the connections are shut down, through
// take and shutdownAll (a statement) or through shutdownSinceMark (a logon still under way); a
// connection opened before the mark is left alone. Here the "library" is the test's own code.
#include "platform/library_sockets.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace integrador::platform {
namespace {

// A listener on 127.0.0.1 and connections to it, closed at the end.
class Loopback {
 public:
  Loopback() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address_;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    EXPECT_EQ(::listen(listener_, 4), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
  }
  ~Loopback() {
    for (const int s : open_) ::close(s);
    ::close(listener_);
  }
  // A connected client socket, its server side accepted; a receive on it gives up after 10 s,
  // should the shutdown fail.
  int connect() {
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    const timeval tenSeconds{10, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tenSeconds, sizeof tenSeconds);
    open_.push_back(client);
    open_.push_back(::accept(listener_, nullptr, nullptr));
    return client;
  }

 private:
  int listener_ = -1;
  sockaddr_in address_{};
  std::vector<int> open_;
};

TEST(LibrarySockets, EndsAWaitOnlyOnTheConnectionsOpenedSinceTheMark) {
  struct Case {
    const char* name;
    bool taken;  // take, then shutdownAll (a statement); else shutdownSinceMark (a logon)
  } cases[] = {{"statement", true}, {"logon", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loopback loopback;
    const int earlier = loopback.connect();
    LibrarySockets sockets;
    sockets.markBefore();
    const int library = loopback.connect();
    if (c.taken) sockets.take();

    ssize_t received = -2;
    std::thread call([&] {
      char octet;
      received = ::recv(library, &octet, 1, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (c.taken) {
      sockets.shutdownAll();
    } else {
      sockets.shutdownSinceMark();
    }
    call.join();
    EXPECT_EQ(received, 0) << "the waiting call ended by the shutdown, not by its own time-out";
    EXPECT_EQ(::send(earlier, "x", 1, MSG_NOSIGNAL), 1) << "the connection opened before the mark is untouched";
  }
}

}  // namespace
}  // namespace integrador::platform
