// A TCP connection opened only to see that a host answers on a port (Linux: BSD sockets;
// Windows: Winsock).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace integrador::platform {

// Why no connection was had: the name does not resolve (or is empty); an address refused it
// (nothing listens on that port); the time ran out with no answer (a firewall that drops, a host
// that is off); anything else.
enum class ConnectFailure { HostNotFound, Refused, TimedOut, Other };

class ConnectError : public std::runtime_error {
 public:
  ConnectError(ConnectFailure failure, const std::string& what) : std::runtime_error(what), failure_(failure) {}
  ConnectFailure failure() const { return failure_; }

 private:
  ConnectFailure failure_;
};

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

  // Tries every address `host` resolves to, within one overall `timeoutMs`. Throws ConnectError
  // "Host not found: <host> (<reason>)" when the name does not resolve, and "Could not connect to
  // <host>:<port>: <reason>" when no address accepts in time (its failure: the last address's).
  static TcpConnection connect(const std::string& host, int port, int timeoutMs);

 private:
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t handle_ = kNone;
};

}  // namespace integrador::platform
