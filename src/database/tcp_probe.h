// The reachability probe of the Firebird host (clsRemoteConnection): a TCP client that only
// connects and disconnects.
//
// `connect` tries every address the host name resolves to, within one overall time-out, and
// throws std::runtime_error when none accepts (empty host, unknown host, refused, timed out).
// The socket is closed by `disconnect`, by the next `connect` and by the destructor.
#pragma once

#include <string>

#include "platform/tcp_connect.h"

namespace integrador {

class TcpProbe {
 public:
  TcpProbe() = default;
  ~TcpProbe();
  TcpProbe(const TcpProbe&) = delete;
  TcpProbe& operator=(const TcpProbe&) = delete;

  void connect(const std::string& host, int port, int timeoutMs);
  void disconnect() noexcept;
  bool connected() const { return connection_.open(); }

 private:
  platform::TcpConnection connection_;
};

}  // namespace integrador
