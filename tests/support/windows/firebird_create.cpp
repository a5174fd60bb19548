#include "support/firebird_create.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "database/firebird_client.h"
#include "support/test_support.h"

namespace testsupport {
namespace {

constexpr unsigned short kDialect = 1;

[[noreturn]] void fail(const integrador::FirebirdClient& fb, const ISC_STATUS* status, const std::string& what) {
  std::string text = what + ":";
  char line[512];
  const ISC_STATUS* cursor = status;
  while (fb.interpret(line, sizeof line, &cursor) > 0) text += std::string(" ") + line;
  throw std::runtime_error(text);
}

// The statements of a script as isql reads this one: /* comments */ dropped, split at ";", and
// isql's own COMMIT left out (each statement is committed here as it runs).
std::vector<std::string> statementsOf(std::string script) {
  for (size_t open = script.find("/*"); open != std::string::npos; open = script.find("/*", open)) {
    const size_t close = script.find("*/", open + 2);
    script.erase(open, close == std::string::npos ? std::string::npos : close + 2 - open);
  }
  std::vector<std::string> statements;
  size_t from = 0;
  for (size_t end = script.find(';'); end != std::string::npos; from = end + 1, end = script.find(';', from)) {
    std::string statement = script.substr(from, end - from);
    const size_t first = statement.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) continue;
    statement.erase(0, first);
    if (statement.rfind("COMMIT", 0) != 0) statements.push_back(statement);
  }
  return statements;
}

}  // namespace

void createFirebirdDatabase(const std::string& database, const std::string& user, const std::string& password) {
  for (const std::string& word : {database, user, password})
    if (word.find('\'') != std::string::npos) throw std::runtime_error("a quote in a database name or login");
  const integrador::FirebirdClient& fb = integrador::firebirdClient();
  ISC_STATUS status[20] = {};
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  const std::string create = "CREATE DATABASE '" + database + "' USER '" + user + "' PASSWORD '" + password +
                             "' PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8";
  if (fb.dsql_execute_immediate(status, &db, &tr, 0, create.c_str(), kDialect, nullptr) != 0)
    fail(fb, status, "could not create the database " + database);
  for (const std::string& statement : statementsOf(readFile(sourceDir() + "/schema/firebird-backoffice.sql"))) {
    if (fb.start_transaction(status, &tr, 1, &db, 0, nullptr) != 0 ||
        fb.dsql_execute_immediate(status, &db, &tr, 0, statement.c_str(), kDialect, nullptr) != 0 ||
        fb.commit_transaction(status, &tr) != 0) {
      const std::string reason = "could not make the schema of " + database;
      ISC_STATUS ignored[20] = {};
      if (tr != 0) fb.rollback_transaction(ignored, &tr);
      fb.detach_database(ignored, &db);
      fail(fb, status, reason);
    }
  }
  fb.detach_database(status, &db);
}

// The server's files are in the host's folder of the test servers, which goes with them.
void removeFirebirdDatabaseFile(const std::string&) {}

}  // namespace testsupport
