// The integrator's database operations: thin fronts over the connection functions and the event
// store of src/database, with the integrator's sessions, parameters and environment.
#include "database/connection.h"
#include "database/credential_walk.h"
#include "database/event_store.h"
#include "database/sql_dialect.h"
#include "database/tcp_probe.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/database_logons.h"

namespace integrador {

// The database kind comes from BD. For Oracle, an encrypted-password flag of 1 selects the
// application-user logon instead of the plain one.
bool TDM_INTEGRADOR::connectDatabase() {
  if (isOracle()) {
    // Server notices go into the log as error entries, so they raise the step's error count.
    DBSRV->onNotice([&env = FEnv](const std::string& notice) { env.log(notice, LogLevel::Error); });
    if (FParametroSistema.OracleSenhaCriptografada == 1) return connectOracleAppUser(*DBSRV);
    return connectOracle();
  }
  return connectFirebird();
}

bool TDM_INTEGRADOR::connectFirebird() {
  const RParametroSistema& p = FParametroSistema;
  // The parameters also supply the host and port for a TCP probe with a 3000 ms time-out.
  return integrador::connectFirebird(*DBSRVFB, *clsRemoteConnection, firebirdLogin(p), p.IPServidorTirvel,
                                     p.FirebirdPorta, kFirebirdProbeTimeoutMs, FEnv);
}

bool TDM_INTEGRADOR::connectOracle() { return integrador::connectOracle(*DBSRV, plainOracleLogon(FParametroSistema), FEnv); }

// Exceptions from disconnecting are discarded, so stop always goes on to disable the timer.
void TDM_INTEGRADOR::closeConnections() {
  try {
    DBSRV->disconnect();
    DBSRVFB->disconnect();
  } catch (...) {
  }
}

bool TDM_INTEGRADOR::connectOracleAppUser(OracleSession& session) {
  return logonAppUser(session, appUserOracleLogon(FParametroSistema), FParametroSistema.OracleSenhaPadrao,
                      FEnv.appPath(), AppUserLogonState{FBloqueado, FOracleAtivo}, FEnv);
}

int32_t TDM_INTEGRADOR::readCredentialIndex() { return readCredentialIndexIn(FEnv.appPath()); }

void TDM_INTEGRADOR::saveCredentialIndex(const std::string& text) { saveCredentialIndexIn(FEnv.appPath(), text); }

// The comparison is exact and case-sensitive; any other value means Firebird.
bool TDM_INTEGRADOR::isOracle() const { return FParametroSistema.BD == "ORACLE"; }

BackOffice TDM_INTEGRADOR::backOffice() {
  return BackOffice{configuredSession(), isOracle(), FParametroSistema.OraclePrefixo};
}

EventStore TDM_INTEGRADOR::eventStore() {
  // A new EventStore is built on every call, from the configured session and FImportBatch.
  return EventStore(backOffice(), FEnv, FImportBatch);
}

std::string TDM_INTEGRADOR::dateToSQL(const TDateTime& value) const {
  return integrador::dateToSQL(value, isOracle());
}

std::string TDM_INTEGRADOR::dateTimeToSQL(const TDateTime& value) const {
  return integrador::dateTimeToSQL(value, isOracle());
}

std::string TDM_INTEGRADOR::adjustTablePrefix(const std::string& sql) const {
  return integrador::adjustTablePrefix(sql, FParametroSistema.OraclePrefixo);
}

Session& TDM_INTEGRADOR::oracleSession() { return *DBSRV; }

Session& TDM_INTEGRADOR::configuredSession() {
  // This follows the same BD test as connectDatabase, so statements run on the session that was
  // connected.
  if (isOracle()) return oracleSession();
  return *DBSRVFB;
}

// Each event wrapper below builds its own EventStore, so no store state carries over between
// calls.
void TDM_INTEGRADOR::executeSQL(const std::string& statement) { eventStore().executeSQL(statement); }

bool TDM_INTEGRADOR::existsEventoSAT(const RCFe& cfe) { return eventStore().existsEventoSAT(cfe); }

void TDM_INTEGRADOR::insertEventoSAT(const RCFe& cfe) { eventStore().insertEventoSAT(cfe); }

bool TDM_INTEGRADOR::existsEventoNFCe(const RNFCe& nfce) { return eventStore().existsEventoNFCe(nfce); }

void TDM_INTEGRADOR::insertEventoNFCe(const RNFCe& nfce) { eventStore().insertEventoNFCe(nfce); }

RPDVEvento TDM_INTEGRADOR::getPDVEvento(const std::string& cnpj, const TDateTime& movimento, int32_t serie,
                                        int32_t modelo) {
  return eventStore().getPDVEvento(cnpj, movimento, serie, modelo);
}

}  // namespace integrador
