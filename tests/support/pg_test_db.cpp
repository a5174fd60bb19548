#include "support/pg_test_db.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/test_support.h"

namespace testsupport {

namespace {

std::string libpqEnvironment(const PostgresServer& s) {
  return "PGHOST=" + shellQuote(s.host) + " PGPORT=" + std::to_string(s.port) + " PGUSER=" + shellQuote(s.user) +
         " PGPASSWORD=" + shellQuote(s.password) + " PGOPTIONS='-c client_min_messages=warning' ";
}

}  // namespace

std::string standInOdbcDriver() {
  const std::string chosen = env("INTEGRADOR_STANDIN_ODBC_DRIVER");
  return chosen.empty() ? binDir() + "/liboracle_profile_odbc.so" : chosen;
}

std::string postgresOdbcTemplate() {
  return "Driver=" + standInOdbcDriver() +
         ";Server={host};Port={port};Database={instance};Uid={user};Pwd={password}";
}

std::optional<PostgresServer> postgresServer() {
  PostgresServer s;
  s.host = env("INTEGRADOR_PG_HOST");
  s.port = std::atoi(env("INTEGRADOR_PG_PORT", "5433").c_str());
  s.user = env("INTEGRADOR_PG_USER", "postgres");
  s.password = env("INTEGRADOR_PG_PASSWORD");
  if (s.host.empty() || !portAnswers(s.host, s.port)) return std::nullopt;
  return s;
}

void runPsql(const PostgresServer& server, const std::string& database, const std::string& sql) {
  const std::string command = libpqEnvironment(server) + "psql -X -q -v ON_ERROR_STOP=1 -d " + shellQuote(database) +
                              " -c " + shellQuote(sql) + " >/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("psql failed: " + sql);
}

PostgresTestDatabase::PostgresTestDatabase(const PostgresServer& server) : server_(server) {
  static std::atomic<int> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  name_ = "t_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" +
          std::to_string(ticks % 1000000007);
  const std::string command = libpqEnvironment(server_) + "bash " +
                              shellQuote(testsupport::sourceDir() + "/schema/create-postgres-standin.sh") +
                              " " + name_;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("could not create the database " + name_);
}

PostgresTestDatabase::~PostgresTestDatabase() {
  try {
    runPsql(server_, "postgres", "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  } catch (...) {
  }
}

integrador::OracleLogon standInLogon(const PostgresServer& server, const std::string& database) {
  integrador::OracleLogon l;
  l.host = server.host;
  l.port = std::to_string(server.port);
  l.instance = database;
  l.user = server.user;
  l.password = server.password;
  l.connectionTemplate = postgresOdbcTemplate();
  return l;
}

void useOracleStandIn(integrador::RParametroSistema& p, const PostgresServer& server, const std::string& database) {
  p.BD = "ORACLE";
  p.OracleHost = server.host;
  p.OraclePort = std::to_string(server.port);
  p.OracleInstance = database;
  p.OracleUsuario = server.user;
  p.OracleSenha = server.password;
  p.OracleConexaoODBC = postgresOdbcTemplate();
}

}  // namespace testsupport
