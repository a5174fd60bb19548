// A Session on the Firebird client library (libfbclient, ISC API), speaking SQL dialect 1 as the
// back office's database does.
//
// `open` attaches to a database on a server ("host:path" or "host/port:path") or, with
// `embedded`, opens a local file through the embedded engine (no server process; only the
// engine plugin is used, never a server that happens to run). The connection's character set
// is UTF8, so texts go in and come out as UTF-8 whatever the database's own character set is.
// Transactions are read-committed, no-wait, with explicit commits (see Session).
//
// The attach is bounded by `connectTimeoutSeconds`, also against a server that accepts the TCP
// connection and then never answers; every later call by `commandTimeoutSeconds` (see Session):
// a watchdog thread ends a call still waiting then with fb_cancel_operation(fb_cancel_abort),
// which closes the client side of the connection. Errors throw DatabaseError with the client
// library's messages joined by CR LF; the password never appears in them.
#pragma once

#include <memory>
#include <string>

#include "database/backends.h"

namespace integrador {


class FirebirdSession final : public FirebirdDatabase {
 public:
  FirebirdSession();
  ~FirebirdSession() override;
  FirebirdSession(const FirebirdSession&) = delete;
  FirebirdSession& operator=(const FirebirdSession&) = delete;

  void open(const FirebirdLogin& login) override;
  const std::string& database() const override;

  bool connected() const override;
  void disconnect() noexcept override;
  using Session::openQuery;
  std::unique_ptr<Query> openQuery(const std::string& sql, const std::vector<SqlParameter>& values) override;
  void execute(const std::string& sql) override;
  void commit() override;
  void rollback() override;
  bool inTransaction() const override;
  bool failedStatementKeepsTransaction() const override { return true; }
  PreparedStatement& prepared(const std::string& sql) override;
  void forgetRefusedStatements() override;
  bool runsExecuteBlock() const override { return true; }

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace integrador
