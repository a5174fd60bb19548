// The reachability probe of the Firebird host (clsRemoteConnection): a TCP client that only
// connects and disconnects.
//
// `connect` tries every address the host name resolves to, within one overall time-out, and
// throws platform::ConnectError when none accepts (empty host, unknown host, refused, timed
// out), which `lastError` keeps until the next `connect`. The socket is closed by `disconnect`,
// by the next `connect` and by the destructor.
#pragma once

#include <optional>
#include <string>

#include "platform/tcp_connect.h"

namespace integrador {

// What an operator reads of a probe of `host` and `port` that failed within `timeoutMs`: a
// refusal ("... refused the connection: nothing listens on that port ..."), a time-out ("no
// answer ... within N s ..."), an unknown host, or the system's reason.
std::string unreachableText(const platform::ConnectError& error, const std::string& host, int port, int timeoutMs);

class TcpProbe {
 public:
  TcpProbe() = default;
  ~TcpProbe();
  TcpProbe(const TcpProbe&) = delete;
  TcpProbe& operator=(const TcpProbe&) = delete;

  void connect(const std::string& host, int port, int timeoutMs);
  void disconnect() noexcept;
  bool connected() const { return connection_.open(); }
  const std::optional<platform::ConnectError>& lastError() const { return lastError_; }

 private:
  platform::TcpConnection connection_;
  std::optional<platform::ConnectError> lastError_;
};

}  // namespace integrador
