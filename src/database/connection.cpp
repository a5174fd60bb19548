#include "database/connection.h"

#include <exception>

namespace integrador {
namespace {

void logConnectError(Env& env, const std::string& target, const std::string& error) {
  env.log("Erro ao tentar conectar em: " + target + "\r\nMensagem de Erro: " + error, LogLevel::Error);
}

}  // namespace

bool connectFirebird(FirebirdDatabase& session, TcpProbe& probe, const FirebirdLogin& login, const std::string& host,
                     int port, int probeTimeoutMs, Env& env) {
  bool result = false;
  std::string target = session.database();
  try {
    if (login.embedded) {
      // The embedded engine opens the file itself: no server, so nothing to probe.
      session.disconnect();
      target = login.database;
      session.open(login);
      return session.connected();
    }
    try {
      probe.disconnect();
      probe.connect(host, port, probeTimeoutMs);
      env.log("connect -> Servidor Respondeu: " + host);
    } catch (...) {
      // An unreachable host is the caller's to report: no message here.
    }
    if (!probe.connected()) return false;
    env.log("clsRemoteConnection -> connected");
    probe.disconnect();
    session.disconnect();
    target = login.database;
    session.open(login);
    result = session.connected();
  } catch (const std::exception& e) {
    logConnectError(env, target, e.what());
    result = false;
  }
  return result;
}

bool connectOracle(OracleSession& session, const OracleLogon& logon, Env& env) {
  if (session.connected()) {  // an open session stays open across cycles
    session.forgetRefusedStatements();
    return true;
  }
  try {
    session.disconnect();
    session.logon(logon);
    return session.connected();
  } catch (const std::exception& e) {
    logConnectError(env, logon.serverText(), e.what());
    return false;
  }
}

bool connectionLost(Session& session, bool oracle) {
  try {
    if (!session.connected()) return true;
    // A failed statement does not tell by itself whether the link is gone: ask the server.
    session.openQuery(oracle ? "select 1 from dual" : "select 1 from rdb$database");
    return false;
  } catch (...) {
    // Closed, so the next cycle connects again rather than reuse a connection the driver may
    // still call alive.
    session.disconnect();
    return true;
  }
}

}  // namespace integrador
