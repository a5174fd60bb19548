// Making and removing the back-office test databases, as this system's tests reach a Firebird
// server or the embedded engine: on Linux through the operator's own script
// (schema/create-firebird-database.sh, isql-fb); on Windows, which has no isql, through the
// client library with the same statements the script runs (dialect 1, page size 8192, UTF8, then
// schema/firebird-backoffice.sql statement by statement).
#pragma once

#include <string>

namespace testsupport {

// Creates `database` ("host/port:path" on a server, a plain path for the embedded engine) with
// that login. Throws std::runtime_error, creating nothing, when it exists already or cannot be made.
void createFirebirdDatabase(const std::string& database, const std::string& user, const std::string& password);

// Removes the database file `path` of the server the tests run (a folder of this machine, or of
// the host under Wine). Never throws; a file left behind goes with the servers' folder.
void removeFirebirdDatabaseFile(const std::string& path);

}  // namespace testsupport
