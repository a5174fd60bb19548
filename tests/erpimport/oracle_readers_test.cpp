// The readers that query the database, with BD "ORACLE", end to end through unixODBC and the
// PostgreSQL stand-in: the Oracle templates and the column names they read. With OraclePrefixo 0
// everything is TOFF_; with 2 the store keeps the Oracle templates' TOFF_ tables while the event
// and SAT cancellation readers and the PDV lookup read the TFIS_ ones.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/oracle_session.h"
#include "erp_test_support.h"
#include "import_fixture.h"
#include "support/pg_test_db.h"

using namespace integrador;
using erptest::filesIn;
using erptest::fixture;

TEST(OracleReaders, EventSatCancellationAndVoidingUnderEachPrefix) {
  INTEGRADOR_NEED_POSTGRES(server);
  struct Case {
    int prefixo;
    std::string stored;  // prefix of the tables the store writes
    std::string read;    // prefix of the tables the readers query
    std::string pdv;     // the PDV events table
  } cases[] = {{0, "TOFF_", "TOFF_", "TOFF_PDV_EVENTOS_WS"}, {2, "TOFF_", "TFIS_", "TFIS_PDV_EVENTOS"}};
  for (const auto& c : cases) {
    testsupport::PostgresTestDatabase db(server);
    testsupport::ServiceDir dir;
    const std::string in = dir.path() + "in/";
    std::filesystem::create_directories(in);
    TDM_INTEGRADOR integ;
    erptest::prepareImport(integ, in);
    testsupport::useOracleStandIn(integ.FParametroSistema, server, db.name());
    integ.FParametroSistema.OraclePrefixo = c.prefixo;

    OdbcOracleSession admin;
    admin.logon(testsupport::standInLogon(server, db.name()));
    std::string t = c.pdv.substr(0, 5);
    admin.execute("insert into " + c.pdv + " (" + t + "CNPJ, " + t + "MOVIMENTO, " + t + "NFE_SERIE, " + t +
                  "NFE_MODELO, " + t + "UNIDADE, " + t + "SERIAL_VIRTUAL, " + t +
                  "CAIXA) values ('12345678000190', TO_DATE('14/05/2019','DD/MM/YYYY'), 1, 65, 21, 'PDV-VIRTUAL-21', 7)");
    admin.commit();
    auto count = [&](const std::string& table, const std::string& where) {
      const auto q = admin.openQuery("select count(1) N from " + table + " where " + where);
      return q->asInteger("N");
    };
    auto stage = [&](const std::string& name) {
      testsupport::writeFile(in + std::filesystem::path(name).filename().string(), testsupport::readFile(fixture(name)));
    };

    stage("nfce/nfce400-autorizada_env.xml");
    stage("sat/cfe-venda_env.xml");
    integ.doImportERP();
    if (c.read != c.stored) {  // the readers look in the other tables: move the rows there
      for (const char* table : {"EVENTO_NFCE", "EVENTO_SAT"}) {
        admin.execute("insert into " + c.read + table + " select * from " + c.stored + table);
        admin.execute(std::string("delete from ") + c.stored + table);
      }
      admin.commit();
    }
    stage("evento/cancelamento-nfce400_evt.xml");
    stage("sat/cfe-cancelamento_canc.xml");
    stage("inut/ID35191234567800019065001000000102000000102_00120003PDV_inut.xml");
    integ.doImportERP();

    EXPECT_TRUE(filesIn(in).empty()) << c.prefixo;
    t = c.stored;
    EXPECT_EQ(count(t + "EVENTO_NFCE", t + "STATUS_SEFAZ_PK = 135 and " + t + "UNIDADE_FK_PK = 12 and " + t +
                                           "COO = '12345678'"),
              1)
        << c.prefixo;
    EXPECT_EQ(count(t + "EVENTO_NFCE", t + "STATUS_SEFAZ_PK = 102 and " + t + "UNIDADE_FK_PK = 21 and " + t +
                                           "CAIXA = 7"),
              1)
        << c.prefixo;
    EXPECT_EQ(count(t + "EVENTO_SAT", t + "OPERACAO_PK = 'C' and " + t + "NUMERO_CUPOM_PK = 4567 and " + t +
                                          "DATA_PK = TO_DATE('17/05/2024','DD/MM/YYYY')"),
              1)
        << c.prefixo;
    for (const auto& m : dir.logMessages()) EXPECT_EQ(m.rfind("LocalErros: ", 0), std::string::npos) << m;
  }
}
