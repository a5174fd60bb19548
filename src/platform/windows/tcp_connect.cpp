#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <stdexcept>

#include "platform/system_parts.h"

namespace integrador::platform::parts {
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

ResolvedAddresses::ResolvedAddresses(const std::string& host, const std::string& service) {
  startWinsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0)
    throw std::runtime_error("Host not found: " + host + " (" + socketError(rc) + ")");
  list_ = list;
}

ResolvedAddresses::~ResolvedAddresses() {
  if (list_ != nullptr) ::freeaddrinfo(static_cast<addrinfo*>(list_));
}

const void* ResolvedAddresses::next(const void* address) { return static_cast<const addrinfo*>(address)->ai_next; }

std::intptr_t connectSocket(const void* address, std::chrono::steady_clock::time_point deadline, std::string& error,
                            bool& refused, bool& timedOut) {
  const addrinfo* a = static_cast<const addrinfo*>(address);
  const SOCKET s = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = socketError(::WSAGetLastError());
    return -1;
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
  if (rc == 0) return static_cast<std::intptr_t>(s);
  refused = err == WSAECONNREFUSED;
  timedOut = err == WSAETIMEDOUT;
  error = socketError(err);
  ::closesocket(s);
  return -1;
}

void closeSocket(std::intptr_t socket) noexcept { ::closesocket(static_cast<SOCKET>(socket)); }

}  // namespace integrador::platform::parts
