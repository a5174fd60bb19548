// Shared set-up of the database tests: a service folder, an integrator configured for a test
// database on the Firebird server, and a second connection that reads back what was stored.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "database/firebird_session.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "support/firebird_test_db.h"
#include "support/test_support.h"

namespace dbtest {

using testsupport::adminLogin;
using testsupport::configureFirebird;

// Single integer of a one-row query.
inline int32_t scalar(integrador::Session& s, const std::string& sql, const char* column = "N") {
  const auto q = s.openQuery(sql);
  return q->asInteger(column);
}

inline int32_t rowCount(integrador::Session& s, const std::string& table) {
  return scalar(s, "select count(1) N from " + table);
}

}  // namespace dbtest
