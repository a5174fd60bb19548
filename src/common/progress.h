// The service thread's proof of life: work marks progress wherever it moves on (a file of the
// import, a file written, an HTTP request, a database call, a pause between cycles), and the
// service's watchdog heartbeat reads when that last happened. Process-wide; any thread may mark
// or read; never throws.
#pragma once

#include <chrono>

namespace integrador {

void markProgress() noexcept;

// When progress was last marked (the process's start before the first mark).
std::chrono::steady_clock::time_point lastProgress() noexcept;

}  // namespace integrador
