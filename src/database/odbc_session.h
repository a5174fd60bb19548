// A Session on the ODBC API itself (unixODBC here, the Windows driver manager elsewhere), used to
// reach Oracle through Oracle's own ODBC driver.
//
// `open` connects with a complete connection string, never prompting, within the given login
// time-out (asked of the driver, and kept by the session itself as it keeps the command time-out
// below, since a driver may ignore the attribute: Oracle's does), then switches auto-commit off
// and asks for read-committed transactions. Texts travel through the wide (UTF-16) ODBC calls,
// so UTF-8 values reach the database as the same characters; they are bound as SQL_CHAR and
// integers as 32-bit ones, within what Oracle's driver supports. Columns are found by name
// without regard to letter case (Oracle answers in capitals, other drivers may not).
// Transactions follow Session: a transaction that only served queries is committed when its
// last query closes.
//
// Every call that may wait on the server is bounded by the command time-out (see Session). The
// session finds the TCP sockets the driver opened to its server while connecting and, when a
// call is still waiting at the time-out, a watchdog thread shuts them down: the driver's wait
// then returns at once, on any driver, however frozen the server or the link. (SQLCancel and
// SQL_ATTR_QUERY_TIMEOUT ask the server to stop and wait for its answer, which a frozen server
// or link never gives.) A driver that reaches its server other than over TCP from this process
// is not stopped this way; its call is still reported as timed out, once it returns.
//
// Errors throw DatabaseError with the driver's diagnostic messages joined by CR LF. The
// connection string is never part of a message.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "database/session.h"

namespace integrador {

class OdbcSession final : public Session {
 public:
  OdbcSession();
  ~OdbcSession() override;
  OdbcSession(const OdbcSession&) = delete;
  OdbcSession& operator=(const OdbcSession&) = delete;

  // Disconnects first, then connects. Throws DatabaseError.
  void open(const std::string& connectionString, int loginTimeoutSeconds,
            int commandTimeoutSeconds = kDefaultCommandTimeoutSeconds);
  // The server's product name as the driver reports it ("Oracle", "PostgreSQL", ...).
  std::string dbmsName() const;

  // Where the session tells what the caller's log should say though no call failed (a driver
  // that refused to disconnect). Unset: nothing is told.
  void onNotice(std::function<void(const std::string&)> notice);

  // Connected until disconnected or until the driver has noticed that the link is dead.
  bool connected() const override;
  void disconnect() noexcept override;
  using Session::openQuery;
  std::unique_ptr<Query> openQuery(const std::string& sql, const std::vector<SqlParameter>& values) override;
  void execute(const std::string& sql) override;
  void commit() override;
  void rollback() override;
  bool inTransaction() const override;
  PreparedStatement& prepared(const std::string& sql) override;
  void forgetRefusedStatements() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace integrador
