// The SQL dialect of the configured database and the execution of modifying statements.
#include <exception>
#include <string>

#include "database/sql_dialect.h"
#include "erpimport/import_batch.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/daily_log.h"

namespace integrador {

bool TDM_INTEGRADOR::isOracle() const { return FParametroSistema.BD == "ORACLE"; }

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
  if (isOracle()) return oracleSession();
  return DBSRVFB;
}

void TDM_INTEGRADOR::executeSQL(const std::string& statement) {
  if (FImportBatch != nullptr) {
    // Inside the import's batch: no commit here; a failure is undone with its file's savepoint
    // by the file's trap.
    try {
      FImportBatch->beforeWrite();
      configuredSession().execute(statement);
    } catch (...) {
      writeLog("SQL ERRO>" + statement, LogLevel::Error);
      throw;
    }
    return;
  }
  Session* session = nullptr;
  try {
    session = &configuredSession();
    session->execute(statement);
    session->commit();
  } catch (...) {
    // The statement's own session is rolled back, so a failed insert leaves no transaction
    // (and no locks) open on whichever database ran it.
    if (session != nullptr) {
      try {
        if (session->inTransaction()) session->rollback();
      } catch (...) {
      }
    }
    writeLog("SQL ERRO>" + statement, LogLevel::Error);
    throw;
  }
}

}  // namespace integrador
