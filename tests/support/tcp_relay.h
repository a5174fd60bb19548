// A TCP relay of the test's own between a client and a real server, to freeze a link without
// touching the server that other tests share.
//
// The relay listens on 127.0.0.1 (a port the system picks) and forwards every connection to the
// server. `freeze()` stops forwarding on the connections established so far, as a link that
// stops answering: their sockets stay open, nothing is read from or written to them, a close by
// either end goes unnoticed. Connections made afterwards are forwarded. `thaw()` resumes the
// frozen ones (data held by the kernel meanwhile goes through; a side that closed meanwhile
// ends its connection).
//
// A connection to `signalPort()` freezes the relay as freeze() does and is closed at once: a
// trigger inside the server can so freeze the link at a chosen moment of a statement.
//
// The relay runs in a child process of its own, so its sockets are never among the test
// process's own (code that looks for the sockets of its process sees only the client's), and it
// dies with the test process. The destructor ends it.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

class TcpRelay {
 public:
  // Forwards to `host` (an IPv4 address, or "localhost") and `port`. Throws std::runtime_error.
  TcpRelay(const std::string& host, int port);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return port_; }
  int signalPort() const { return signalPort_; }

  // Both return once the relay has applied them.
  void freeze();
  void thaw();

 private:
  void command(char c);

  pid_t child_ = -1;
  int port_ = 0;
  int signalPort_ = 0;
  int control_ = -1;  // commands to the child
  int acks_ = -1;     // its acknowledgements
};

}  // namespace testsupport
