// The Firebird client library (libfbclient.so.2 on Linux, fbclient.dll on Windows), loaded at run
// time at its first use rather than linked: a machine without it still starts the service, and
// the step that needs the database logs why it cannot have it.
//
// The library is looked for by the system's loader rules, or at the path the environment variable
// INTEGRADOR_FBCLIENT names (a client installed outside the system's library folders). As soon as
// it is loaded, it is told not to shut itself down on SIGINT and SIGTERM (see firebird_engine.h),
// before anything can attach. A failed load is tried again at the next use, so a client installed
// while the service runs is found without a restart.
#pragma once

#include <ibase.h>

namespace integrador {

// The functions of the library this program calls, by their names without the isc_/fb_ prefix.
struct FirebirdClient {
  decltype(&::isc_attach_database) attach_database;
  decltype(&::isc_detach_database) detach_database;
  decltype(&::isc_start_transaction) start_transaction;
  decltype(&::isc_commit_transaction) commit_transaction;
  decltype(&::isc_rollback_transaction) rollback_transaction;
  decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement;
  decltype(&::isc_dsql_prepare) dsql_prepare;
  decltype(&::isc_dsql_describe) dsql_describe;
  decltype(&::isc_dsql_execute) dsql_execute;
  decltype(&::isc_dsql_execute2) dsql_execute2;
  decltype(&::isc_dsql_describe_bind) dsql_describe_bind;
  decltype(&::isc_dsql_execute_immediate) dsql_execute_immediate;
  decltype(&::isc_dsql_fetch) dsql_fetch;
  decltype(&::isc_dsql_free_statement) dsql_free_statement;
  decltype(&::isc_decode_timestamp) decode_timestamp;
  decltype(&::isc_decode_sql_time) decode_sql_time;
  decltype(&::fb_interpret) interpret;
  decltype(&::fb_cancel_operation) cancel_operation;
  decltype(&::fb_shutdown) shutdown;
  decltype(&::fb_shutdown_callback) shutdown_callback;
};

// The loaded library, loading it at the first call. Throws std::runtime_error ("Firebird client
// library not loaded: <the loader's reasons>", or "... lacks <function>") when it cannot be had.
// Thread-safe.
const FirebirdClient& firebirdClient();

// The library when it is loaded already, else nullptr; never loads it. Never throws.
const FirebirdClient* loadedFirebirdClient() noexcept;

}  // namespace integrador
