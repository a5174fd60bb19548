// Back-office test databases on the real Firebird server (address from INTEGRADOR_FB_*) and on
// the embedded engine, made by schema/create-firebird-database.sh, the same script an operator
// uses.
//
// In a test body or SetUp: `INTEGRADOR_NEED_FIREBIRD(server);` declares `server` or, when no
// server can be reached, skips the test (a failure when INTEGRADOR_REQUIRE_SERVERS=1).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "database/firebird_session.h"
#include "integrator/TDM_INTEGRADOR.h"

namespace testsupport {

struct FirebirdServer {
  std::string host;
  int port = 3050;
  std::string user;
  std::string password;
  std::string dbdir;  // folder the server can write, for test databases
};

// The test server from the environment, if its variables are set and its port answers.
std::optional<FirebirdServer> firebirdServer();

// Whether a missing server (or tool) is a failure rather than a skip: INTEGRADOR_REQUIRE_SERVERS=1
// requires everything; a list of names (e.g. "firebird", where only that server is reachable, as
// under Wine) requires those alone. `which` is the server's name, or nothing for the rest.
bool serversRequired(const char* which = nullptr);

// A new back-office database (dialect 1, the test schema) on the server, removed on destruction.
// Throws std::runtime_error when it cannot be created.
class FirebirdTestDatabase {
 public:
  explicit FirebirdTestDatabase(const FirebirdServer& server);
  ~FirebirdTestDatabase();
  FirebirdTestDatabase(const FirebirdTestDatabase&) = delete;
  FirebirdTestDatabase& operator=(const FirebirdTestDatabase&) = delete;

  const std::string& path() const { return path_; }  // the file on the server
  std::string target() const;                         // "host/port:path", ready to attach

 private:
  FirebirdServer server_;
  std::string path_;
};

// Creates an embedded back-office database file at `path` (no server involved). Throws.
void createEmbeddedDatabase(const std::string& path);

// A file name no other test run uses: prefix + pid + counter + clock + ".gdb".
std::string uniqueDatabaseName(const std::string& prefix);

// Points the integrator's Firebird settings at `databasePath` on `server` (BD "FIREBIRD",
// OraclePrefixo 0).
void configureFirebird(integrador::TDM_INTEGRADOR& integ, const FirebirdServer& server,
                       const std::string& databasePath);

// The server login of a test database, for a second session that reads back what was stored.
integrador::FirebirdLogin adminLogin(const FirebirdServer& server, const FirebirdTestDatabase& db);

// Base of the test suites that share one test database on the server: made before the suite's
// first test (left null when no server answers: SetUp's INTEGRADOR_NEED_FIREBIRD then skips or
// fails), removed after its last.
class FirebirdSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (auto s = firebirdServer()) db_ = std::make_unique<FirebirdTestDatabase>(*s);
  }
  static void TearDownTestSuite() { db_.reset(); }

  static inline std::unique_ptr<FirebirdTestDatabase> db_;
};

}  // namespace testsupport

#define INTEGRADOR_NEED_FIREBIRD(var)                                                                \
  const auto var##_maybe = ::testsupport::firebirdServer();                                         \
  if (!var##_maybe) {                                                                               \
    if (::testsupport::serversRequired("firebird")) {                                               \
      FAIL() << "the Firebird test server is required (INTEGRADOR_FB_* unset or not answering)";    \
    } else {                                                                                        \
      GTEST_SKIP() << "no Firebird test server (source .test-servers/env)";                         \
    }                                                                                               \
  }                                                                                                 \
  const ::testsupport::FirebirdServer& var = *var##_maybe
