#include "support/firebird_create.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/test_support.h"

namespace testsupport {

void createFirebirdDatabase(const std::string& database, const std::string& user, const std::string& password) {
  std::string command = "ISC_USER=" + shellQuote(user);
  if (!password.empty()) command += " ISC_PASSWORD=" + shellQuote(password);
  command += " bash " + shellQuote(sourceDir() + "/schema/create-firebird-database.sh") + " " + shellQuote(database);
  if (std::system(command.c_str()) != 0) throw std::runtime_error("could not create the database " + database);
}

void removeFirebirdDatabaseFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace testsupport
