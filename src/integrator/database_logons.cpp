/*
 * Turns the system parameters into Firebird and Oracle login records; both Oracle variants share
 * host, instance, ODBC template and time-outs.
 */
#include "integrator/database_logons.h"

#include <string>

namespace integrador {

int commandTimeoutSeconds(int32_t configured) {
  // A value of 0 or less falls back to the default; 30 stays 30.
  return configured >= 1 ? configured : kDefaultCommandTimeoutSeconds;
}

FirebirdLogin firebirdLogin(const RParametroSistema& p) {
  FirebirdLogin login;
  login.user = p.FirebirdUsuario;
  login.password = p.FirebirdSenha;
  login.commandTimeoutSeconds = commandTimeoutSeconds(p.FirebirdTimeoutComando);
  // Only the value 1 means embedded; any other value builds a server address.
  login.embedded = p.FirebirdEmbarcado == 1;
  // With host H and port 3051 the database is H/3051:Banco; with port 3050 it is H:Banco.
  login.database = login.embedded ? p.FirebirdBanco
                                  : p.IPServidorTirvel +
                                        (p.FirebirdPorta != kDefaultFirebirdPort ? "/" + std::to_string(p.FirebirdPorta)
                                                                                 : std::string()) +
                                        ":" + p.FirebirdBanco;
  return login;
}

OracleLogon plainOracleLogon(const RParametroSistema& p) {
  OracleLogon logon;
  logon.host = p.OracleHost;
  logon.port = p.OraclePort;
  logon.instance = p.OracleInstance;
  logon.user = p.OracleUsuario;
  logon.password = p.OracleSenha;
  // The plain logon uses four-digit years, unlike the application user's DD/MM/RR.
  logon.dateFormat = "DD/MM/YYYY";
  logon.connectionTemplate = p.OracleConexaoODBC;
  logon.loginTimeoutSeconds = kOracleLoginTimeoutSeconds;
  logon.commandTimeoutSeconds = commandTimeoutSeconds(p.OracleTimeoutComando);
  return logon;
}

OracleLogon appUserOracleLogon(const RParametroSistema& p) {
  OracleLogon logon;
  logon.host = p.OracleHost;
  logon.port = "1521";  // always the standard listener port on this path
  logon.instance = p.OracleInstance;
  logon.dateFormat = "DD/MM/RR";
  logon.dateLanguage = "BRAZILIAN PORTUGUESE";
  // The user is fixed and the password is left empty for the caller to fill.
  logon.user = "appuser";
  logon.connectionTemplate = p.OracleConexaoODBC;
  logon.loginTimeoutSeconds = kOracleLoginTimeoutSeconds;
  logon.commandTimeoutSeconds = commandTimeoutSeconds(p.OracleTimeoutComando);
  return logon;
}

}  // namespace integrador
