#include "database/tcp_probe.h"

#include <stdexcept>

namespace integrador {

TcpProbe::~TcpProbe() { disconnect(); }

void TcpProbe::disconnect() noexcept { connection_.close(); }

void TcpProbe::connect(const std::string& host, int port, int timeoutMs) {
  disconnect();
  if (host.empty()) throw std::runtime_error("Host is empty");
  connection_ = platform::TcpConnection::connect(host, port, timeoutMs);
}

}  // namespace integrador
