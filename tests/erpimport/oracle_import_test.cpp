// An import cycle with BD "ORACLE", end to end through unixODBC and the PostgreSQL stand-in:
// authorised NFC-e files become rows written with TO_DATE literals, under the prefix that
// OraclePrefixo names, once each.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "erp_test_support.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "integrator/database_logons.h"
#include "support/pg_test_db.h"
#include "support/posix/silent_listener.h"
#include "support/test_support.h"
#include "support/stored_rows.h"

using namespace integrador;

namespace {

using erptest::fixture;

TEST(OracleImport, AuthorisedNFCeStoredOnceUnderEachPrefix) {
  INTEGRADOR_NEED_POSTGRES(server);
  testsupport::PostgresTestDatabase db(server);
  testsupport::ServiceDir dir;
  const std::string in = dir.path() + "in/";
  std::filesystem::create_directories(in);

  TDM_INTEGRADOR integ;
  erptest::prepareImport(integ, in);
  auto& p = integ.FParametroSistema;
  testsupport::useOracleStandIn(p, server, db.name());

  OdbcOracleSession admin;
  admin.logon(testsupport::standInLogon(server, db.name()));
  auto count = [&](const std::string& table) {
    const auto q = admin.openQuery("select count(1) N from " + table);
    return q->asInteger("N");
  };

  // OraclePrefixo 0: TOFF_ tables; the same document twice leaves one row.
  p.OraclePrefixo = 0;
  const std::string doc400 = testsupport::readFile(fixture("nfce/nfce400-autorizada_env.xml"));
  testsupport::writeFile(in + "nfce400-autorizada_env.xml", doc400);
  integ.doImportERP();
  testsupport::writeFile(in + "nfce400-autorizada_env.xml", doc400);
  integ.doImportERP();
  EXPECT_EQ(count("TOFF_EVENTO_NFCE"), 1);
  EXPECT_EQ(count("TFIS_EVENTO_NFCE"), 0);
  {
    const auto q = admin.openQuery("select * from TOFF_EVENTO_NFCE");
    testsupport::expectStoredNFCe(*q, erptest::authorisedSampleRow());
  }

  // OraclePrefixo 1: the same statements name the TFIS_ tables.
  p.OraclePrefixo = 1;
  testsupport::writeFile(in + "nfce310-autorizada_env.xml",
                         testsupport::readFile(fixture("nfce/nfce310-autorizada_env.xml")));
  integ.doImportERP();
  EXPECT_EQ(count("TFIS_EVENTO_NFCE"), 1);
  EXPECT_EQ(count("TOFF_EVENTO_NFCE"), 1);
  {
    const auto q = admin.openQuery("select * from TFIS_EVENTO_NFCE");
    ASSERT_FALSE(q->eof());
    EXPECT_EQ(q->asInteger("TFIS_NUMERO_NOTA_PK"), 77);
    EXPECT_EQ(q->asDateTime("TFIS_PROTOCOLO_TIME"), makeDateTime(2019, 12, 31, 23, 30, 4));
  }

  for (const auto& m : dir.logMessages()) {
    EXPECT_EQ(m.rfind("SQL ERRO>", 0), std::string::npos) << m;
    EXPECT_EQ(m.find("Não conectou"), std::string::npos) << m;
  }
  EXPECT_FALSE(testsupport::exists(in + "nfce400-autorizada_env.xml"));  // archived
  admin.disconnect();
  integ.closeConnections();
}

// An Oracle listener that accepts and never answers (a hung listener, a half-open link), reached
// through a driver that ignores the login time-out as Oracle's does: the cycle still ends within
// the program's own bound of the logon, says why, and leaves the document waiting.
TEST(OracleImport, SilentListenerEndsTheCycleWithinTheLogonBound) {
  testsupport::SilentListener listener;
  testsupport::ServiceDir dir;
  const std::string in = dir.path() + "in/";
  std::filesystem::create_directories(in);
  testsupport::writeFile(in + "nfce400-autorizada_env.xml",
                         testsupport::readFile(fixture("nfce/nfce400-autorizada_env.xml")));
  TDM_INTEGRADOR integ;
  erptest::prepareImport(integ, in);
  auto& p = integ.FParametroSistema;
  testsupport::PostgresServer silent;
  silent.host = "127.0.0.1";
  silent.port = listener.port();
  silent.user = "u";
  silent.password = "p";
  testsupport::useOracleStandIn(p, silent, "nothing");

  const auto started = std::chrono::steady_clock::now();
  integ.doImportERP();
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_LT(took, kOracleLoginTimeoutSeconds + 30.0) << "the logon was not bounded";
  EXPECT_TRUE(testsupport::exists(in + "nfce400-autorizada_env.xml")) << "the document waits";
  const std::string log = dir.logBytes();
  EXPECT_NE(log.find("Erro ao tentar conectar em: 127.0.0.1:" + std::to_string(silent.port) + ":nothing"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("No answer from the database within " + std::to_string(kOracleLoginTimeoutSeconds) +
                     " s of the logon: logon abandoned"),
            std::string::npos)
      << log;
}

}  // namespace
