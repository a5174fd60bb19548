#include "database/firebird_engine.h"

#include <ibase.h>

#include <stdexcept>

namespace integrador {

namespace {

// The library's own reasons are negative; a program passes a positive one to fb_shutdown.
constexpr int kProgramExit = 1;

// Asked before every shutdown of the library: a non-zero answer refuses it.
int refuseShutdownOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

}  // namespace

void keepFirebirdOnSignals() {
  ISC_STATUS_ARRAY status{};
  if (fb_shutdown_callback(status, refuseShutdownOnSignal, fb_shut_confirmation, nullptr) != 0)
    throw std::runtime_error("the Firebird client library refused the shutdown callback");
}

void shutdownFirebird(unsigned timeoutMs) noexcept { fb_shutdown(timeoutMs, kProgramExit); }

}  // namespace integrador
