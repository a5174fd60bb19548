#include "database/firebird_engine.h"

#include <stdexcept>

#include "database/firebird_client.h"

namespace integrador {

namespace {

// The library's own reasons are negative; a program passes a positive one to fb_shutdown.
constexpr int kProgramExit = 1;

}  // namespace

void keepFirebirdOnSignals() {
  try {
    firebirdClient();  // loading it registers the refusal (firebird_client.h)
  } catch (const std::runtime_error&) {
    // No client library (yet): nothing of it can shut down; the step that needs the database
    // reports why it cannot have it.
  }
}

void shutdownFirebird(unsigned timeoutMs) noexcept {
  if (const FirebirdClient* client = loadedFirebirdClient()) client->shutdown(timeoutMs, kProgramExit);
}

}  // namespace integrador
