#include "support/firebird_test_db.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/test_support.h"

namespace testsupport {

namespace {

std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool portAnswers(const std::string& host, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &addr.sin_addr) == 1 &&
                  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

void runCreateScript(const std::string& database, const std::string& user, const std::string& password) {
  std::string command = "ISC_USER=" + shellQuote(user);
  if (!password.empty()) command += " ISC_PASSWORD=" + shellQuote(password);
  command += " bash " + shellQuote(std::string(INTEGRADOR_SOURCE_DIR) + "/schema/create-firebird-database.sh") + " " +
             shellQuote(database);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("could not create the database " + database);
}

}  // namespace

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

bool serversRequired() { return env("INTEGRADOR_REQUIRE_SERVERS") == "1"; }

std::string uniqueDatabaseName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(ticks % 1000000007) + ".gdb";
}

FirebirdTestDatabase::FirebirdTestDatabase(const FirebirdServer& server) : server_(server) {
  path_ = server_.dbdir + "/" + uniqueDatabaseName("test");
  runCreateScript(target(), server_.user, server_.password);
}

FirebirdTestDatabase::~FirebirdTestDatabase() {
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::string FirebirdTestDatabase::target() const {
  return server_.host + "/" + std::to_string(server_.port) + ":" + path_;
}

void createEmbeddedDatabase(const std::string& path) { runCreateScript(path, "SYSDBA", ""); }

}  // namespace testsupport
