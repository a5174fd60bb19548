#include "integrator/database_logons.h"

#include <string>

namespace integrador {

FirebirdLogin firebirdLogin(const RParametroSistema& p) {
  if (p.FirebirdEmbarcado == 1) return FirebirdLogin{p.FirebirdBanco, p.FirebirdUsuario, p.FirebirdSenha, true};
  const std::string target =
      p.IPServidorTirvel +
      (p.FirebirdPorta != kDefaultFirebirdPort ? "/" + std::to_string(p.FirebirdPorta) : std::string()) + ":" +
      p.FirebirdBanco;
  return FirebirdLogin{target, p.FirebirdUsuario, p.FirebirdSenha, false};
}

OracleLogon plainOracleLogon(const RParametroSistema& p) {
  OracleLogon logon;
  logon.host = p.OracleHost;
  logon.port = p.OraclePort;
  logon.instance = p.OracleInstance;
  logon.user = p.OracleUsuario;
  logon.password = p.OracleSenha;
  logon.dateFormat = "DD/MM/YYYY";
  logon.connectionTemplate = p.OracleConexaoODBC;
  logon.loginTimeoutSeconds = kOracleLoginTimeoutSeconds;
  return logon;
}

OracleLogon appUserOracleLogon(const RParametroSistema& p) {
  OracleLogon logon;
  logon.host = p.OracleHost;
  logon.port = "1521";  // always the standard listener port on this path
  logon.instance = p.OracleInstance;
  logon.dateFormat = "DD/MM/RR";
  logon.dateLanguage = "BRAZILIAN PORTUGUESE";
  logon.user = "appuser";
  logon.connectionTemplate = p.OracleConexaoODBC;
  logon.loginTimeoutSeconds = kOracleLoginTimeoutSeconds;
  return logon;
}

}  // namespace integrador
