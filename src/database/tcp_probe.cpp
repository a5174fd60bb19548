#include "database/tcp_probe.h"

namespace integrador {

TcpProbe::~TcpProbe() { disconnect(); }

void TcpProbe::disconnect() noexcept { connection_.close(); }

void TcpProbe::connect(const std::string& host, int port, int timeoutMs) {
  disconnect();
  lastError_.reset();
  try {
    if (host.empty()) throw platform::ConnectError(platform::ConnectFailure::HostNotFound, "Host is empty");
    connection_ = platform::TcpConnection::connect(host, port, timeoutMs);
  } catch (const platform::ConnectError& e) {
    lastError_ = e;
    throw;
  }
}

std::string unreachableText(const platform::ConnectError& error, const std::string& host, int port, int timeoutMs) {
  const std::string where = host + " port " + std::to_string(port);
  switch (error.failure()) {
    case platform::ConnectFailure::Refused:
      return where + " refused the connection: nothing listens on that port (is the server running, and on "
                     "that port?)";
    case platform::ConnectFailure::TimedOut:
      return "no answer from " + where + " within " + std::to_string(timeoutMs / 1000) +
             " s (a firewall that drops the connection, or a host that is off or out of reach)";
    case platform::ConnectFailure::HostNotFound:
      return host.empty() ? std::string("no host to connect to (the host setting is empty)")
                          : std::string(error.what());
    case platform::ConnectFailure::Other:
      break;
  }
  return "cannot reach " + where + ": " + error.what();
}

}  // namespace integrador
