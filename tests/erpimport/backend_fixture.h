// The set-up of the import tests that run on both back offices: a service folder with an import
// folder, a fresh test database on the Firebird server or on the PostgreSQL cluster that stands
// in for Oracle (through ODBC), the integrator configured for it, optionally through a TCP relay
// of the test's own, and an administrator's session that reads back what was stored.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "database/firebird_session.h"
#include "database/oracle_session.h"
#include "erp_test_support.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "support/firebird_test_db.h"
#include "support/pg_test_db.h"
#include "support/tcp_relay.h"

namespace erptest {

enum class Backend { Firebird, Oracle };

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Firebird ? "Firebird" : "Oracle";
}

class BackendImportTest : public ::testing::TestWithParam<Backend> {
 protected:
  // Opens the back office of the parameter; with `throughRelay`, the integrator reaches it
  // through relay_. A missing server fails (or skips) the test as INTEGRADOR_NEED_* do.
  void openBackend(bool throughRelay) {
    in_ = dir_.path() + "in/";
    std::filesystem::create_directories(in_);
    prepareImport(dm_, in_);
    auto& p = dm_.FParametroSistema;
    if (GetParam() == Backend::Firebird) {
      INTEGRADOR_NEED_FIREBIRD(server);
      firebird_ = std::make_unique<testsupport::FirebirdTestDatabase>(server);
      testsupport::configureFirebird(dm_, server, firebird_->path());
      if (throughRelay) {
        relay_ = std::make_unique<testsupport::TcpRelay>(server.host, server.port);
        p.FirebirdPorta = relay_->port();
      }
      auto admin = std::make_unique<integrador::FirebirdSession>();
      admin->open(testsupport::adminLogin(server, *firebird_));
      admin_ = std::move(admin);
    } else {
      INTEGRADOR_NEED_POSTGRES(server);
      postgresServer_ = server;
      postgres_ = std::make_unique<testsupport::PostgresTestDatabase>(server);
      testsupport::useOracleStandIn(p, server, postgres_->name());
      if (throughRelay) {
        relay_ = std::make_unique<testsupport::TcpRelay>(server.host, server.port);
        p.OraclePort = std::to_string(relay_->port());
      }
      auto admin = integrador::makeOracleSession();
      admin->logon(testsupport::standInLogon(server, postgres_->name()));
      admin_ = std::move(admin);
    }
  }

  void TearDown() override {
    dm_.closeConnections();
    if (admin_) admin_->disconnect();
  }

  // Numbers of the NFC-e rows stored, in order; the reading transaction is ended.
  std::vector<int32_t> storedNumbers() {
    std::vector<int32_t> numbers;
    for (auto q = admin_->openQuery("select TOFF_NUMERO_NOTA_PK N from TOFF_EVENTO_NFCE order by 1"); !q->eof();
         q->next())
      numbers.push_back(q->asInteger("N"));
    admin_->rollback();
    return numbers;
  }

  // Files doc01_env.xml, doc02_env.xml ... of the sample NFC-e under the numbers given, dated
  // 17 May 2024; their names in order.
  std::vector<std::string> stageNumbered(const std::vector<int>& numbers) {
    const std::string doc = testsupport::readFile(fixture("nfce/nfce400-autorizada_env.xml"));
    std::vector<std::string> names;
    for (size_t i = 0; i < numbers.size(); ++i) {
      names.push_back("doc0" + std::to_string(i + 1) + "_env.xml");
      std::string text = doc;
      const std::string from = "<nNF>1234</nNF>";
      text.replace(text.find(from), from.size(), "<nNF>" + std::to_string(numbers[i]) + "</nNF>");
      testsupport::writeFile(in_ + names.back(), text);
      setLocalTime(in_ + names.back(), 2024, 5, 17);
    }
    return names;
  }

  testsupport::ServiceDir dir_;
  std::string in_;
  integrador::TDM_INTEGRADOR dm_;
  testsupport::PostgresServer postgresServer_;
  std::unique_ptr<testsupport::FirebirdTestDatabase> firebird_;
  std::unique_ptr<testsupport::PostgresTestDatabase> postgres_;
  std::unique_ptr<testsupport::TcpRelay> relay_;
  std::unique_ptr<integrador::Session> admin_;
};

}  // namespace erptest
