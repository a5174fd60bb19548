// The Oracle session of the integrator (DBSRV): a Session that logs on with host, port, service,
// user and password, as Oracle's own client components do.
//
// `logon` disconnects first, then connects within `loginTimeoutSeconds`; on an Oracle server it
// then sets the session's NLS date format (and date language, when given). Every later call is
// bounded by `commandTimeoutSeconds`. It throws DatabaseError with the server's message (for
// Oracle, "ORA-nnnnn: ..."), from which the password has been removed. OracleSession is abstract
// so the logon walk can be exercised without an Oracle server; the product uses
// OdbcOracleSession.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "database/odbc_session.h"
#include "database/backends.h"

namespace integrador {



// Fills the template's placeholders. A value that holds ";", "{" or "}", or begins or ends with a
// blank, makes its whole attribute value a braced ODBC value ("}" doubled), so no value can add
// or change another attribute of the connection string.
std::string buildOdbcConnectionString(const std::string& connectionTemplate, const OracleLogon& logon);

class OdbcOracleSession final : public OracleSession {
 public:
  void logon(const OracleLogon& logon) override;
  void onNotice(std::function<void(const std::string&)> notice) override { odbc_.onNotice(std::move(notice)); }
  // Whether the server of the open connection is Oracle (the NLS settings apply only there).
  bool serverIsOracle() const { return serverIsOracle_; }

  bool connected() const override { return odbc_.connected(); }
  void disconnect() noexcept override { odbc_.disconnect(); }
  using Session::openQuery;
  std::unique_ptr<Query> openQuery(const std::string& sql, const std::vector<SqlParameter>& values) override {
    return odbc_.openQuery(sql, values);
  }
  void execute(const std::string& sql) override { odbc_.execute(sql); }
  void commit() override { odbc_.commit(); }
  void rollback() override { odbc_.rollback(); }
  bool inTransaction() const override { return odbc_.inTransaction(); }
  bool failedStatementKeepsTransaction() const override { return serverIsOracle_; }
  PreparedStatement& prepared(const std::string& sql) override { return odbc_.prepared(sql); }
  void forgetRefusedStatements() override { odbc_.forgetRefusedStatements(); }

 private:
  OdbcSession odbc_;
  bool serverIsOracle_ = false;
};


}  // namespace integrador
