// The seam between the system and a back-office database: one open connection with one
// transaction at a time, plain SQL text in, rows read by column name out.
//
// Two backends implement it: FirebirdSession (libfbclient, SQL dialect 1, server or embedded)
// and the ODBC session used for Oracle. How a session is opened is backend-specific; everything
// the event store, the readers and the units query need afterwards is here.
//
// Transactions: the first statement or query after a commit or rollback starts a transaction
// (read-committed, no-wait); nothing is ever committed implicitly except a transaction that only
// served queries, which ends when its last query closes. `execute` followed by `commit` is
// therefore one unit of work, and `rollback` undoes everything since the last commit.
//
// Errors: every failure (not connected, SQL error, lost connection, unknown column, a value that
// does not convert) throws DatabaseError carrying the database's own message. `disconnect`
// never throws.
//
// Time-out: no call waits on the server longer than the session's command time-out (given when
// it is opened). A statement, fetch, commit or rollback the server has not answered by then is
// abandoned: the session closes the connection from its own side (a frozen server or link would
// never answer a request to stop), throws DatabaseError with noAnswerMessage, and is no longer
// connected, so the caller reconnects. `disconnect` is bounded the same way.
//
// Prepared statements: `prepared` gives the statement of a text whose values are parameter
// markers (?), prepared on the open connection at its first use there and kept, with its plan on
// the server, until the connection closes; a later connection prepares it again. The values are
// bound at each run, so the server parses and plans the text once per connection however many
// times it runs. Runs follow the same transaction rules as `execute` and `openQuery`.
//
// Ownership: a Query borrows its session and must be destroyed before the session is
// disconnected or destroyed; a reference from `prepared` is valid until the session's next call.
// Sessions, queries and statements are used from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/date_time.h"

namespace integrador {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command time-out of a session opened without one ([Firebird] and [Oracle] TimeoutComando).
inline constexpr int kDefaultCommandTimeoutSeconds = 120;

// The result of a select, positioned on its first row when it comes back from openQuery.
class Query {
 public:
  virtual ~Query() = default;

  // True when there is no current row (no row at all, or past the last).
  virtual bool eof() const = 0;
  // Moves to the next row; eof() tells whether there was one.
  virtual void next() = 0;

  // Column values of the current row, the column named without regard to letter case. A null
  // value, or any column while eof(), reads as 0, "" or the zero date-time. An unknown column,
  // or a value that does not convert (text that is no integer, ...), throws DatabaseError.
  virtual int32_t asInteger(std::string_view column) const = 0;
  virtual std::string asString(std::string_view column) const = 0;
  virtual TDateTime asDateTime(std::string_view column) const = 0;
};

// A value bound to a parameter marker: null, an integer or a text (UTF-8). The server converts
// it to the type its place asks for as it converts a literal of the same kind (a text to a date,
// for one), so a statement runs with the same values as its text with literals would.
struct SqlParameter {
  enum class Kind { Null, Integer, Text };
  Kind kind = Kind::Null;
  int64_t integer = 0;
  std::string text;

  static SqlParameter null() { return {}; }
  static SqlParameter of(int64_t value) { return {Kind::Integer, value, {}}; }
  static SqlParameter of(std::string value) { return {Kind::Text, 0, std::move(value)}; }
};

// A statement prepared once on a connection and run with new values each time. Each run binds
// `values` to the markers in order; a count that differs from the markers', or a run after the
// connection closed, throws DatabaseError, as every failure of a run does.
class PreparedStatement {
 public:
  virtual ~PreparedStatement() = default;
  // Runs a statement that returns no rows inside the current transaction (see Session::execute).
  virtual void execute(const std::vector<SqlParameter>& values) = 0;
  // Runs a select that answers one row and returns its first column as an integer (null: 0):
  // a count. The transaction is as after openQuery and closing the query.
  virtual int64_t queryInteger(const std::vector<SqlParameter>& values) = 0;
  // Runs a statement that writes and answers one row (a block's output values) inside the
  // current transaction, as execute does, and returns that row's first value as an integer.
  virtual int64_t executeReturningInteger(const std::vector<SqlParameter>& values) = 0;
};

class Session {
 public:
  virtual ~Session() = default;

  virtual bool connected() const = 0;
  // Rolls back an open transaction and closes the connection, ignoring every error.
  virtual void disconnect() noexcept = 0;

  // Runs a select whose parameter markers (?) take `values` in order (see SqlParameter), prepared
  // for this run: a document's values reach the server bound, never spliced into the text. A
  // select without markers runs as it is.
  virtual std::unique_ptr<Query> openQuery(const std::string& sql, const std::vector<SqlParameter>& values) = 0;
  std::unique_ptr<Query> openQuery(const std::string& sql) { return openQuery(sql, {}); }
  // Runs one statement that returns no rows, inside the current transaction.
  virtual void execute(const std::string& sql) = 0;
  virtual void commit() = 0;
  // Undoes the current transaction; nothing happens when none is open.
  virtual void rollback() = 0;
  virtual bool inTransaction() const = 0;

  // The statement prepared for `sql` on the open connection (see above). Throws DatabaseError
  // when not connected or when the server refuses the text; a refusal is remembered until
  // forgetRefusedStatements or the connection's end, so asking again meanwhile throws the same
  // error without a request.
  virtual PreparedStatement& prepared(const std::string& sql) = 0;
  // Forgets the refusals `prepared` remembers: called once a cycle on a connection kept open
  // across cycles, so a passing refusal blocks its statement for one cycle at most.
  virtual void forgetRefusedStatements() {}
  // Whether the server runs Firebird's EXECUTE BLOCK, several statements in one request.
  virtual bool runsExecuteBlock() const { return false; }

  // Savepoints inside the current transaction (one is started when none is open). Setting one
  // under a name already set takes the name over: rolling back to the name goes to the newest
  // (Firebird and Oracle release the earlier one; PostgreSQL keeps it, out of reach, until the
  // transaction ends). `rollbackToSavepoint` undoes what followed the savepoint and leaves the
  // transaction usable, also after a failed statement. Names are plain identifiers chosen by the
  // caller, never outside text.
  virtual void setSavepoint(const std::string& name) { execute("SAVEPOINT " + name); }
  virtual void rollbackToSavepoint(const std::string& name) { execute("ROLLBACK TO SAVEPOINT " + name); }
  // Whether a failed statement undoes its own work and leaves the transaction usable (Firebird,
  // Oracle), so one statement needs no savepoint of its own; false where a failure spoils the
  // whole transaction until a rollback (PostgreSQL) or when unknown.
  virtual bool failedStatementKeepsTransaction() const { return false; }
};

}  // namespace integrador
