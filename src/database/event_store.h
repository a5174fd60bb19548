// The fiscal event store of one back-office database: existence checks and inserts of the SAT and
// NFC-e event tables, the PDV events lookup, and the execution of a modifying statement.
//
// Statements come from fixed templates; every value is rendered as a literal (integers as digits,
// texts quoted), so no value can change what a statement does. `oracle` picks the Oracle texts
// (dates, the TOFF_ templates) and `oraclePrefixo` the tables' prefix (see adjustTablePrefix).
//
// executeSQL runs one statement and commits it; on failure it rolls the session's transaction
// back, logs "SQL ERRO>" + the statement and rethrows. While `batch` is set the statement joins
// the batch's transaction instead, uncommitted, behind its file's savepoint; a failure is logged
// the same way and undone by the caller (ImportBatch::undoFile).
//
// Errors: the session's DatabaseError, nothing caught but for the log line above. The store
// borrows the session, the environment and the batch; they must outlive it.
#pragma once

#include <cstdint>
#include <string>

#include "common/env.h"
#include "database/import_batch.h"
#include "database/records.h"
#include "database/session.h"

namespace integrador {

class EventStore {
 public:
  EventStore(Session& session, bool oracle, int32_t oraclePrefixo, Env& env, ImportBatch* batch = nullptr)
      : session_(session), oracle_(oracle), prefixo_(oraclePrefixo), env_(env), batch_(batch) {}

  bool existsEventoSAT(const RCFe& cfe);
  void insertEventoSAT(const RCFe& cfe);
  bool existsEventoNFCe(const RNFCe& nfce);
  void insertEventoNFCe(const RNFCe& nfce);
  // The point of sale of the PDV events row of a CNPJ, business day, series and model (the table
  // named by oraclePrefixo alone); no row reads as unit 0, serial "" and till 0.
  RPDVEvento getPDVEvento(const std::string& cnpj, const TDateTime& movimento, int32_t serie, int32_t modelo);
  void executeSQL(const std::string& statement);

  std::string dateToSQL(const TDateTime& value) const;
  std::string dateTimeToSQL(const TDateTime& value) const;
  std::string adjustTablePrefix(const std::string& sql) const;
  Session& session() { return session_; }
  bool oracle() const { return oracle_; }
  int32_t oraclePrefixo() const { return prefixo_; }

 private:
  Session& session_;
  const bool oracle_;
  const int32_t prefixo_;
  Env& env_;
  ImportBatch* batch_;
};

}  // namespace integrador
