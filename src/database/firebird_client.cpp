#include "database/firebird_client.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/system_settings.h"

namespace integrador {
namespace {

std::mutex loading;
FirebirdClient client;
std::atomic<const FirebirdClient*> loaded{nullptr};

// fb_shutdown's reasons of the library are negative; only a signal is refused (firebird_engine.h).
int refuseShutdownOnSignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

template <class Function>
void bind(void* library, Function& slot, const char* name) {
  void* address = platform::librarySymbol(library, name);
  if (address == nullptr) throw std::runtime_error(std::string("Firebird client library lacks ") + name);
  slot = reinterpret_cast<Function>(address);
}

// INTEGRADOR_FBCLIENT when set; else the system's own places (on Windows, by full path: the
// program's folder, which only administrators may change, then System32), then the folder of the
// machine's Firebird installation as its installer records it and its bin\ (Windows only: Linux
// has the library in the system's folders; Firebird 3 and later keep the client in that folder,
// 2.5 in bin\). Each a full path on Windows: the file named is the file loaded.
std::vector<std::string> libraryNames() {
  const char* path = std::getenv("INTEGRADOR_FBCLIENT");
  if (path != nullptr && *path != '\0') return {path};
  const std::string name = platform::sharedLibraryName("fbclient", 2);
  std::vector<std::string> names = platform::systemLibraryPlaces(name);
  if (std::optional<std::string> folder = platform::machineSetting(
          "SOFTWARE\\Firebird Project\\Firebird Server\\Instances", "DefaultInstance");
      folder && !folder->empty()) {
    if (folder->back() != '\\' && folder->back() != '/') *folder += '\\';
    names.push_back(*folder + name);
    names.push_back(*folder + "bin\\" + name);
  }
  return names;
}

}  // namespace

const FirebirdClient& firebirdClient() {
  if (const FirebirdClient* c = loaded.load(std::memory_order_acquire)) return *c;
  std::lock_guard<std::mutex> lock(loading);
  if (const FirebirdClient* c = loaded.load(std::memory_order_acquire)) return *c;
  void* library = nullptr;
  try {
    library = platform::loadLibrary(libraryNames());
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("Firebird client library not loaded: ") + e.what());
  }
  FirebirdClient c{};
  bind(library, c.attach_database, "isc_attach_database");
  bind(library, c.detach_database, "isc_detach_database");
  bind(library, c.start_transaction, "isc_start_transaction");
  bind(library, c.commit_transaction, "isc_commit_transaction");
  bind(library, c.rollback_transaction, "isc_rollback_transaction");
  bind(library, c.dsql_allocate_statement, "isc_dsql_allocate_statement");
  bind(library, c.dsql_prepare, "isc_dsql_prepare");
  bind(library, c.dsql_describe, "isc_dsql_describe");
  bind(library, c.dsql_execute, "isc_dsql_execute");
  bind(library, c.dsql_execute2, "isc_dsql_execute2");
  bind(library, c.dsql_describe_bind, "isc_dsql_describe_bind");
  bind(library, c.dsql_execute_immediate, "isc_dsql_execute_immediate");
  bind(library, c.dsql_fetch, "isc_dsql_fetch");
  bind(library, c.dsql_free_statement, "isc_dsql_free_statement");
  bind(library, c.decode_timestamp, "isc_decode_timestamp");
  bind(library, c.decode_sql_time, "isc_decode_sql_time");
  bind(library, c.interpret, "fb_interpret");
  bind(library, c.cancel_operation, "fb_cancel_operation");
  bind(library, c.shutdown, "fb_shutdown");
  bind(library, c.shutdown_callback, "fb_shutdown_callback");
  // Before anything can attach: the library's own SIGINT/SIGTERM handling must never shut it
  // down under the program's sessions.
  ISC_STATUS_ARRAY status;
  if (c.shutdown_callback(status, refuseShutdownOnSignal, fb_shut_confirmation, nullptr) != 0)
    throw std::runtime_error("Firebird client library refused the shutdown callback");
  client = c;
  loaded.store(&client, std::memory_order_release);
  return client;
}

const FirebirdClient* loadedFirebirdClient() noexcept { return loaded.load(std::memory_order_acquire); }

}  // namespace integrador
