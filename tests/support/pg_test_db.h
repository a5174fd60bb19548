// Databases on the private PostgreSQL test cluster (address from INTEGRADOR_PG_*), the ODBC
// stand-in for an Oracle back office, made by schema/create-postgres-standin.sh.
//
// In a test body or SetUp: `INTEGRADOR_NEED_POSTGRES(server);` declares `server` or, when the
// cluster cannot be reached, skips the test (a failure when INTEGRADOR_REQUIRE_SERVERS=1).
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "database/oracle_session.h"
#include "integrator/parameters.h"
#include "support/firebird_test_db.h"

namespace testsupport {

struct PostgresServer {
  std::string host;
  int port = 5433;
  std::string user;
  std::string password;
};

std::optional<PostgresServer> postgresServer();

// Runs SQL with psql on `database` of the server as its superuser; throws when it fails.
void runPsql(const PostgresServer& server, const std::string& database, const std::string& sql);

// A new stand-in database with the schema, dropped on destruction.
class PostgresTestDatabase {
 public:
  explicit PostgresTestDatabase(const PostgresServer& server);
  ~PostgresTestDatabase();
  PostgresTestDatabase(const PostgresTestDatabase&) = delete;
  PostgresTestDatabase& operator=(const PostgresTestDatabase&) = delete;
  const std::string& name() const { return name_; }

 private:
  PostgresServer server_;
  std::string name_;
};

// The driver the tests reach the stand-in through: the Oracle profile driver of the build
// (support/oracle_profile/), which behaves as Oracle's own ODBC driver documents itself over the
// PostgreSQL one, as a connection string's Driver attribute. INTEGRADOR_STANDIN_ODBC_DRIVER
// names another ("{PostgreSQL Unicode}" for the plain driver).
std::string standInOdbcDriver();

// ODBC template for the stand-in: that driver, {instance} as the database.
std::string postgresOdbcTemplate();

// The superuser's logon on a stand-in database (what tests read back through).
integrador::OracleLogon standInLogon(const PostgresServer& server, const std::string& database);

// Points the parameters at a stand-in database as an Oracle back office (BD "ORACLE", plain logon
// as the server's superuser, the stand-in's ODBC template).
void useOracleStandIn(integrador::RParametroSistema& p, const PostgresServer& server, const std::string& database);

}  // namespace testsupport

#define INTEGRADOR_NEED_POSTGRES(var)                                                                \
  const auto var##_maybe = ::testsupport::postgresServer();                                         \
  if (!var##_maybe) {                                                                               \
    if (::testsupport::serversRequired("postgres")) {                                               \
      FAIL() << "the PostgreSQL test cluster is required (INTEGRADOR_PG_* unset or not answering)"; \
    } else {                                                                                        \
      GTEST_SKIP() << "no PostgreSQL test cluster (source .test-servers/env)";                      \
    }                                                                                               \
  }                                                                                                 \
  const ::testsupport::PostgresServer& var = *var##_maybe
