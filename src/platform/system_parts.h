// The system-specific steps that the shared parts of this layer (tcp_connect.cpp,
// dynamic_library.cpp, file_system.cpp here) are built from, each implemented in posix/ or
// windows/. Only this layer's own files include it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace integrador::platform::parts {

// The addresses a host name and service resolve to, freed on destruction. Throws
// std::runtime_error "Host not found: <host> (<reason>)" when the name does not resolve.
class ResolvedAddresses {
 public:
  ResolvedAddresses(const std::string& host, const std::string& service);
  ~ResolvedAddresses();
  ResolvedAddresses(const ResolvedAddresses&) = delete;
  ResolvedAddresses& operator=(const ResolvedAddresses&) = delete;

  // The first address (nullptr when none) and the one after `address`; opaque to the caller.
  const void* first() const { return list_; }
  static const void* next(const void* address);

 private:
  void* list_ = nullptr;
};

// A socket connected to `address` (from ResolvedAddresses) by `deadline`, or -1 with `error`
// set to the reason and `refused` / `timedOut` telling a refusal and a time-out apart.
std::intptr_t connectSocket(const void* address, std::chrono::steady_clock::time_point deadline, std::string& error,
                            bool& refused, bool& timedOut);
void closeSocket(std::intptr_t socket) noexcept;

// The library `name` loaded by the system's rules (see loadLibrary), or nullptr with `error`
// set to "<name>: <reason>".
void* loadOneLibrary(const std::string& name, std::string& error);

}  // namespace integrador::platform::parts
