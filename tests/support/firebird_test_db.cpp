#include "support/firebird_test_db.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/firebird_create.h"
#include "support/test_support.h"

namespace testsupport {

std::optional<FirebirdServer> firebirdServer() {
  FirebirdServer s;
  s.host = env("INTEGRADOR_FB_HOST");
  s.port = std::atoi(env("INTEGRADOR_FB_PORT", "3050").c_str());
  s.user = env("INTEGRADOR_FB_USER", "SYSDBA");
  s.password = env("INTEGRADOR_FB_PASSWORD");
  s.dbdir = env("INTEGRADOR_FB_DBDIR");
  if (s.host.empty() || s.dbdir.empty() || !portAnswers(s.host, s.port)) return std::nullopt;
  return s;
}

bool serversRequired(const char* which) {
  const std::string required = env("INTEGRADOR_REQUIRE_SERVERS");
  if (required == "1") return true;
  if (which == nullptr) return false;
  const std::string list = "," + required + ",";
  return list.find("," + std::string(which) + ",") != std::string::npos;
}

std::string uniqueDatabaseName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(ticks % 1000000007) + ".gdb";
}

FirebirdTestDatabase::FirebirdTestDatabase(const FirebirdServer& server) : server_(server) {
  path_ = server_.dbdir + "/" + uniqueDatabaseName("test");
  createFirebirdDatabase(target(), server_.user, server_.password);
}

FirebirdTestDatabase::~FirebirdTestDatabase() {
  removeFirebirdDatabaseFile(path_);
}

std::string FirebirdTestDatabase::target() const {
  return server_.host + "/" + std::to_string(server_.port) + ":" + path_;
}

void createEmbeddedDatabase(const std::string& path) { createFirebirdDatabase(path, "SYSDBA", ""); }

void configureFirebird(integrador::TDM_INTEGRADOR& integ, const FirebirdServer& server,
                       const std::string& databasePath) {
  auto& p = integ.FParametroSistema;
  p.BD = "FIREBIRD";
  p.IPServidorTirvel = server.host;
  p.FirebirdPorta = server.port;
  p.FirebirdBanco = databasePath;
  p.FirebirdUsuario = server.user;
  p.FirebirdSenha = server.password;
  p.FirebirdEmbarcado = 0;
  p.OraclePrefixo = 0;
}

integrador::FirebirdLogin adminLogin(const FirebirdServer& server, const FirebirdTestDatabase& db) {
  return integrador::FirebirdLogin{db.target(), server.user, server.password, false};
}

}  // namespace testsupport
