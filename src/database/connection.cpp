// The connection to the back-office database: Firebird after a TCP probe of its host (or the
// embedded engine on a local file), or Oracle.
#include <exception>
#include <string>

#include "database/firebird_session.h"
#include "database/session.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/daily_log.h"

namespace integrador {

namespace {

void logConnectError(const std::string& target, const std::string& error) {
  writeLog("Erro ao tentar conectar em: " + target + "\r\nMensagem de Erro: " + error, LogLevel::Error);
}

}  // namespace

bool TDM_INTEGRADOR::connectDatabase() {
  if (isOracle()) {
    if (FParametroSistema.OracleSenhaCriptografada == 1) return connectOracleAppUser(*DBSRV);
    return connectOracle();
  }
  return connectFirebird();
}

bool TDM_INTEGRADOR::connectFirebird() {
  const RParametroSistema& p = FParametroSistema;
  const FirebirdLogin login = firebirdLogin(p);
  bool result = false;
  std::string target = DBSRVFB.database();
  try {
    if (login.embedded) {
      // The embedded engine opens the file itself: no server, so nothing to probe.
      DBSRVFB.disconnect();
      target = login.database;
      DBSRVFB.open(login);
      return DBSRVFB.connected();
    }
    try {
      clsRemoteConnection.disconnect();
      clsRemoteConnection.connect(p.IPServidorTirvel, p.FirebirdPorta, kFirebirdProbeTimeoutMs);
      writeLog("connect -> Servidor Respondeu: " + p.IPServidorTirvel);
    } catch (...) {
      // An unreachable host is the caller's to report: no message here.
    }
    if (!clsRemoteConnection.connected()) return false;
    writeLog("clsRemoteConnection -> connected");
    clsRemoteConnection.disconnect();
    DBSRVFB.disconnect();
    target = login.database;
    DBSRVFB.open(login);
    result = DBSRVFB.connected();
  } catch (const std::exception& e) {
    logConnectError(target, e.what());
    result = false;
  }
  return result;
}

bool TDM_INTEGRADOR::connectOracle() {
  if (DBSRV->connected()) return true;  // an open session stays open across cycles
  const OracleLogon logon = plainOracleLogon(FParametroSistema);
  try {
    DBSRV->disconnect();
    DBSRV->logon(logon);
    return DBSRV->connected();
  } catch (const std::exception& e) {
    logConnectError(logon.serverText(), e.what());
    return false;
  }
}

void TDM_INTEGRADOR::closeConnections() {
  try {
    DBSRV->disconnect();
    DBSRVFB.disconnect();
  } catch (...) {
  }
}

}  // namespace integrador
