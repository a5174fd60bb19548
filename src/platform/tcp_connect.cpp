// A connection's lifetime and the try of each address in turn, the same on every system; the
// socket calls are the system's own (system_parts.h).
#include "platform/tcp_connect.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/system_parts.h"

namespace integrador::platform {

TcpConnection::~TcpConnection() { close(); }

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

void TcpConnection::close() noexcept {
  if (handle_ != kNone) parts::closeSocket(handle_);
  handle_ = kNone;
}

TcpConnection TcpConnection::connect(const std::string& host, int port, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string service = std::to_string(port);
  std::optional<parts::ResolvedAddresses> addresses;
  try {
    addresses.emplace(host, service);
  } catch (const std::exception& e) {
    throw ConnectError(ConnectFailure::HostNotFound, e.what());
  }
  TcpConnection result;
  std::string lastError = "Connection timed out";
  bool refused = false;
  bool timedOut = true;
  for (const void* a = addresses->first(); a != nullptr; a = parts::ResolvedAddresses::next(a)) {
    refused = timedOut = false;
    result.handle_ = parts::connectSocket(a, deadline, lastError, refused, timedOut);
    if (result.open() || std::chrono::steady_clock::now() >= deadline) break;
  }
  if (!result.open()) {
    const ConnectFailure failure = refused    ? ConnectFailure::Refused
                                   : timedOut ? ConnectFailure::TimedOut
                                              : ConnectFailure::Other;
    throw ConnectError(failure, "Could not connect to " + host + ":" + service + ": " + lastError);
  }
  return result;
}

}  // namespace integrador::platform
