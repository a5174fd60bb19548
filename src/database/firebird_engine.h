// The Firebird client library's process-wide side: what it does on SIGINT and SIGTERM, and its
// shutdown before the process exits.
//
// At its first call libfbclient installs handlers for SIGINT and SIGTERM (chained before the
// program's own) and a thread that, on either signal, shuts the whole library down: every
// attachment is purged and the embedded engine's threads end, while the program's own thread may
// be in the middle of an attach, a statement or a detach on those same attachments. A program
// that stops on these signals by itself must refuse that shutdown (keepFirebirdOnSignals), close
// its sessions, then shut the library down itself (shutdownFirebird) before exit() runs the
// libraries' static destructors.
#pragma once

namespace integrador {

// From now on SIGINT and SIGTERM no longer shut the client library down; the program's own
// handlers still run. Loads the library now when it can (the refusal comes with every load, see
// firebird_client.h); a missing library is left for the step that needs it. Never throws.
void keepFirebirdOnSignals();

// Closes whatever the library still holds and ends the embedded engine's threads, waiting up to
// `timeoutMs` for them. Call once, after every session is closed, just before the process exits:
// no Firebird call works afterwards. Cheap when Firebird was never used. Never throws.
void shutdownFirebird(unsigned timeoutMs = 10000) noexcept;

}  // namespace integrador
