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

// Points the integrator's Firebird settings at `db` on `server`.
inline void configureFirebird(integrador::TDM_INTEGRADOR& integ, const testsupport::FirebirdServer& server,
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

inline integrador::FirebirdLogin adminLogin(const testsupport::FirebirdServer& server,
                                            const testsupport::FirebirdTestDatabase& db) {
  return integrador::FirebirdLogin{db.target(), server.user, server.password, false};
}

// Single integer of a one-row query.
inline int32_t scalar(integrador::Session& s, const std::string& sql, const char* column = "N") {
  const auto q = s.openQuery(sql);
  return q->asInteger(column);
}

inline int32_t rowCount(integrador::Session& s, const std::string& table) {
  return scalar(s, "select count(1) N from " + table);
}

}  // namespace dbtest
