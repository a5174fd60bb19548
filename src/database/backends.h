// The two back-office database backends as the rest of the system sees them: how each one is
// opened (its login), the Session it is afterwards, and the factory of the product's own
// implementation. Holders of a session include this header only, never the client libraries'
// wrappers, so either backend can be replaced (tests, a future driver) alike.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "database/session.h"

namespace integrador {

struct FirebirdLogin {
  std::string database;  // "host:path", "host/port:path", or a local path when embedded
  std::string user;
  std::string password;
  bool embedded = false;
  int connectTimeoutSeconds = 3;
  int commandTimeoutSeconds = kDefaultCommandTimeoutSeconds;
};

// A Firebird database: `open` closes any open connection, then attaches as `login` says (see
// FirebirdSession). Throws DatabaseError.
class FirebirdDatabase : public Session {
 public:
  virtual void open(const FirebirdLogin& login) = 0;
  // The database text of the last open (empty before the first).
  virtual const std::string& database() const = 0;
};

struct OracleLogon {
  std::string host;
  std::string port;
  std::string instance;  // service or instance name
  std::string user;
  std::string password;
  std::string dateFormat;    // NLS_DATE_FORMAT on an Oracle server; empty: leave the server's
  std::string dateLanguage;  // NLS_DATE_LANGUAGE on an Oracle server; empty: leave the server's
  std::string connectionTemplate;  // ODBC connection string with {host} {port} {instance} {user} {password}
  int loginTimeoutSeconds = 10;
  int commandTimeoutSeconds = kDefaultCommandTimeoutSeconds;  // every later call (see Session)

  // host:port:instance, the text the log names (never the password).
  std::string serverText() const { return host + ":" + port + ":" + instance; }
};

// An Oracle database: `logon` disconnects first, then connects (see OdbcOracleSession).
class OracleSession : public Session {
 public:
  virtual void logon(const OracleLogon& logon) = 0;
  // Where the session tells what the log should say though no call failed (a driver that
  // refused to disconnect). Unset: nothing is told.
  virtual void onNotice(std::function<void(const std::string&)> notice) { (void)notice; }
};

// The product's sessions: libfbclient for Firebird, ODBC for Oracle.
std::unique_ptr<FirebirdDatabase> makeFirebirdSession();
std::unique_ptr<OracleSession> makeOracleSession();

}  // namespace integrador
