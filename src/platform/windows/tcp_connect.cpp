#include "platform/tcp_connect.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace integrador::platform {
namespace {

// Winsock is started once for the process and stays so.
void startWinsock() {
  static const int started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0) throw std::runtime_error("Winsock did not start: error " + std::to_string(started));
}

std::string socketError(int code) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 && text != nullptr ? std::string(text, n) : "error " + std::to_string(code);
  if (text != nullptr) ::LocalFree(text);
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out;
}

}  // namespace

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
  if (handle_ != kNone) ::closesocket(static_cast<SOCKET>(handle_));
  handle_ = kNone;
}

TcpConnection TcpConnection::connect(const std::string& host, int port, int timeoutMs) {
  startWinsock();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
    throw std::runtime_error("Host not found: " + host + " (" + socketError(rc) + ")");
  }
  TcpConnection result;
  std::string lastError = "Connection timed out";
  for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
    const SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
      lastError = socketError(::WSAGetLastError());
      continue;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    int rc = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen));
    int err = rc == 0 ? 0 : ::WSAGetLastError();
    if (rc != 0 && err == WSAEWOULDBLOCK) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // select, not WSAPoll: WSAPoll of older Windows versions never reports a refused connect.
      // A connect that failed shows in the exception set, one that succeeded in the write set.
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      const long ms = left.count() > 0 ? static_cast<long>(left.count()) : 0;
      timeval wait{ms / 1000, (ms % 1000) * 1000};
      const int ready = ::select(0, nullptr, &writable, &failed, &wait);
      if (ready > 0) {
        int soError = 0;
        int len = sizeof soError;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
        err = soError;
        rc = soError == 0 ? 0 : -1;
      } else {
        err = WSAETIMEDOUT;
        rc = -1;
      }
    }
    if (rc == 0) {
      result.handle_ = static_cast<std::intptr_t>(s);
      break;
    }
    lastError = socketError(err);
    ::closesocket(s);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  ::freeaddrinfo(list);
  if (!result.open()) throw std::runtime_error("Could not connect to " + host + ":" + service + ": " + lastError);
  return result;
}

}  // namespace integrador::platform
