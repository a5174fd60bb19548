// The fiscal event store of one back-office database: existence checks and inserts of the SAT and
// NFC-e event tables, the PDV events lookup, and the execution of a modifying statement.
//
// Statements come from fixed templates; those of the event tables from their descriptions
// (event_tables.h). The existence checks and inserts run prepared, once per
// connection, with the values bound as parameters (see SqlStatement): the server plans each text
// once, and no value can change what a statement does. Their text with every value a literal is
// what a failure logs. The PDV lookup and executeSQL's statements run as text, values rendered as
// literals (integers as digits, texts quoted). The back office's dialect picks the Oracle texts
// (dates) and, with OraclePrefixo, the tables' prefix (see back_office.h).
//
// executeSQL and the inserts run one statement and commit it; on failure they roll the session's
// transaction back, log "SQL ERRO>" + the statement (values as literals) and rethrow. While
// `batch` is set the statement joins the batch's transaction instead, uncommitted, behind its
// file's savepoint; a failure is logged the same way and undone by the caller
// (ImportBatch::undoFile).
//
// Errors: the session's DatabaseError, nothing caught but for the log line above. The store
// borrows the back office's session, the environment and the batch; they must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/env.h"
#include "database/back_office.h"
#include "database/event_tables.h"
#include "database/import_batch.h"
#include "database/records.h"
#include "database/session.h"
#include "database/sql_statement.h"

namespace integrador {

class EventStore {
 public:
  EventStore(BackOffice backOffice, Env& env, ImportBatch* batch = nullptr)
      : backOffice_(backOffice), session_(backOffice.session), oracle_(backOffice.oracle), env_(env), batch_(batch) {}

  // The check and the insert together: the row is inserted unless the check finds it; true when
  // it was. What is stored, what fails and what is logged are those of the check followed by the
  // insert; on Firebird both run in one request (see event_tables.h), and a request that
  // fails is followed by the two statements, so the failure is met and logged as theirs.
  bool storeEventoSAT(const RCFe& cfe);
  bool storeEventoNFCe(const RNFCe& nfce);

  // The most of `waiting` rows (at least one) that storeEventoNFCeTogether stores here in one
  // request: on Firebird inside a batch, the largest power of two up to kMaxRowsTogether whose
  // block the server takes (a size it refuses is tried once per connection: the session remembers
  // the refusal); 1 where no request stores several rows (Oracle, no batch, every size refused).
  // Throws DatabaseError only when the connection is gone.
  size_t rowsTogether(size_t waiting);
  // `nfces`, as many as rowsTogether allows (two or more), each stored as storeEventoNFCe stores
  // it and in list order (a row sees those before it), in one request (see event_tables.h):
  // whether each row was inserted. Nothing when the request failed: it undid itself, nothing was
  // written and nothing logged, and each row is to be stored alone (storeEventoNFCe), so that a
  // failing row is met and logged as itself. Throws DatabaseError only when the connection is gone.
  std::optional<std::vector<bool>> storeEventoNFCeTogether(const std::vector<const RNFCe*>& nfces);
  // Whether a request here may store several rows at all.
  bool storesTogether() const { return !oracle_ && batch_ != nullptr && session_.runsExecuteBlock(); }

  bool existsEventoSAT(const RCFe& cfe);
  void insertEventoSAT(const RCFe& cfe);
  bool existsEventoNFCe(const RNFCe& nfce);
  void insertEventoNFCe(const RNFCe& nfce);
  // The point of sale of the PDV events row of a CNPJ, business day, series and model (the table
  // named by oraclePrefixo alone); no row reads as unit 0, serial "" and till 0.
  RPDVEvento getPDVEvento(const std::string& cnpj, const TDateTime& movimento, int32_t serie, int32_t modelo);
  // The table getPDVEvento reads under `oraclePrefixo`, as its statement names it.
  static std::string pdvEventsTable(int32_t oraclePrefixo);
  void executeSQL(const std::string& statement);

  // The statements the checks and inserts run, with the record's values.
  SqlStatement existsEventoSATStatement(const RCFe& cfe) const;
  SqlStatement insertEventoSATStatement(const RCFe& cfe) const;
  SqlStatement existsEventoNFCeStatement(const RNFCe& nfce) const;
  SqlStatement insertEventoNFCeStatement(const RNFCe& nfce) const;

  std::string adjustTablePrefix(const std::string& sql) const;
  const BackOffice& backOffice() const { return backOffice_; }

 private:
  // A statement of a table's check or insert template.
  SqlStatement check(const EventTable& table) const;
  SqlStatement insert(const EventTable& table) const;
  bool exists(const SqlStatement& check);
  bool storeUnlessPresent(const EventTable& table, const SqlStatement& check, const SqlStatement& insert);
  void write(const SqlStatement& insert);
  // Runs a writing statement: in the batch, or committed alone (see above); `text` gives what a
  // failure logs.
  template <class Run, class Text>
  void runLogged(Run&& run, Text&& text);

  const BackOffice backOffice_;
  Session& session_;
  const bool oracle_;
  Env& env_;
  ImportBatch* batch_;
};

}  // namespace integrador
