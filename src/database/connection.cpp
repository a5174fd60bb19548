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

constexpr int kProbeTimeoutMs = 3000;
constexpr int kDefaultFirebirdPort = 3050;
constexpr int kOracleLoginTimeoutSeconds = 10;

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
  bool result = false;
  std::string target = DBSRVFB.database();
  try {
    if (p.FirebirdEmbarcado == 1) {
      // The embedded engine opens the file itself: no server, so nothing to probe.
      DBSRVFB.disconnect();
      target = p.FirebirdBanco;
      DBSRVFB.open(FirebirdLogin{target, p.FirebirdUsuario, p.FirebirdSenha, true});
      return DBSRVFB.connected();
    }
    try {
      clsRemoteConnection.disconnect();
      clsRemoteConnection.connect(p.IPServidorTirvel, p.FirebirdPorta, kProbeTimeoutMs);
      writeLog("connect -> Servidor Respondeu: " + p.IPServidorTirvel);
    } catch (...) {
      // An unreachable host is the caller's to report: no message here.
    }
    if (!clsRemoteConnection.connected()) return false;
    writeLog("clsRemoteConnection -> connected");
    clsRemoteConnection.disconnect();
    DBSRVFB.disconnect();
    // Firebird's host:path form; a port other than the standard one goes as host/port:path.
    target = p.IPServidorTirvel +
             (p.FirebirdPorta != kDefaultFirebirdPort ? "/" + std::to_string(p.FirebirdPorta) : std::string()) +
             ":" + p.FirebirdBanco;
    DBSRVFB.open(FirebirdLogin{target, p.FirebirdUsuario, p.FirebirdSenha, false});
    result = DBSRVFB.connected();
  } catch (const std::exception& e) {
    logConnectError(target, e.what());
    result = false;
  }
  return result;
}

bool TDM_INTEGRADOR::connectOracle() {
  const RParametroSistema& p = FParametroSistema;
  if (DBSRV->connected()) return true;  // an open session stays open across cycles
  OracleLogon logon;
  logon.host = p.OracleHost;
  logon.port = p.OraclePort;
  logon.instance = p.OracleInstance;
  logon.user = p.OracleUsuario;
  logon.password = p.OracleSenha;
  logon.dateFormat = "DD/MM/YYYY";
  logon.connectionTemplate = p.OracleConexaoODBC;
  logon.loginTimeoutSeconds = kOracleLoginTimeoutSeconds;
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
