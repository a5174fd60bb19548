// The TCP connections a client library (an ODBC driver) opens for the program, so that a
// watchdog can cut a connection whose server or link stopped answering: a call waiting on it
// then fails at once instead of waiting for as long as the link stays silent.
//
// Linux: the process's sockets are read from /proc/self/fd; the new TCP connections are
// duplicated, and shutting a duplicate down shuts the library's socket down. Windows lists no
// process's sockets: the process's handle values are asked which are connected TCP sockets, and
// the library's own are shut down (never closed). Under Wine a driver of the host (unixODBC's)
// opens Linux sockets, which no Windows call sees: there the driver's own time-outs bound its waits.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace integrador::platform {

class LibrarySockets {
 public:
  LibrarySockets() = default;
  ~LibrarySockets();
  LibrarySockets(const LibrarySockets&) = delete;
  LibrarySockets& operator=(const LibrarySockets&) = delete;

  // Notes the sockets open now: call just before the library connects (from the only thread
  // that opens sockets meanwhile).
  void markBefore();
  // Keeps own duplicates of the TCP connections (IPv4 or IPv6) opened since markBefore. A socket
  // pair or local socket the library keeps for its own use is left alone.
  void take();
  // From any thread, while the owner waits in a call: every kept connection is shut down.
  void shutdownAll() noexcept;
  // From any thread, while the library's connect waits (after markBefore, before take): every
  // TCP socket opened since the mark is shut down, so the wait ends. On Linux that includes one
  // still connecting (its connect is aborted); Windows aborts no connect by a shutdown, so there
  // only connected ones end (the system's own connect time-out bounds the rest).
  void shutdownSinceMark() noexcept;
  // Lets go of the duplicates (the library's own sockets stay as they are).
  void closeAll() noexcept;

 private:
  std::set<std::uint64_t> before_;
  std::vector<std::intptr_t> kept_;  // changed only while no call runs
};

}  // namespace integrador::platform
