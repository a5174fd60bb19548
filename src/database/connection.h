// Opening the back-office database sessions, with the log lines an operator reads.
//
// connectFirebird: the embedded engine opens the local file at once; otherwise the server's host
// is probed first (TCP, within `probeTimeoutMs`): it logs "connect -> Servidor Respondeu: <host>"
// and "clsRemoteConnection -> connected" when it answers, and an unreachable host is the caller's
// to report (false, nothing logged). connectOracle keeps a session that is already open. A failed
// attach or logon logs "Erro ao tentar conectar em: <target>" CR LF "Mensagem de Erro: <error>".
// None of them throws; each answers whether the session is connected.
#pragma once

#include <string>

#include "common/env.h"
#include "database/backends.h"
#include "database/tcp_probe.h"

namespace integrador {

bool connectFirebird(FirebirdDatabase& session, TcpProbe& probe, const FirebirdLogin& login, const std::string& host,
                     int port, int probeTimeoutMs, Env& env);
bool connectOracle(OracleSession& session, const OracleLogon& logon, Env& env);

// After a database error: true when `session` no longer answers (not connected, or a trivial
// query fails, in which case the session is disconnected, so the next cycle connects again).
// connectOracle, keeping an open session, forgets the statements the server refused on it.
bool connectionLost(Session& session, bool oracle);

}  // namespace integrador
