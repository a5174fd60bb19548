// A TCP connection opened only to see that a host answers on a port (Linux: BSD sockets;
// Windows: Winsock).
#pragma once

#include <cstdint>
#include <string>

namespace integrador::platform {

// A connected socket, closed by its destructor.
class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  bool open() const { return handle_ != kNone; }
  void close() noexcept;

  // Tries every address `host` resolves to, within one overall `timeoutMs`. Throws
  // std::runtime_error "Host not found: <host> (<reason>)" when the name does not resolve, and
  // "Could not connect to <host>:<port>: <reason>" when no address accepts in time.
  static TcpConnection connect(const std::string& host, int port, int timeoutMs);

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

}  // namespace integrador::platform
