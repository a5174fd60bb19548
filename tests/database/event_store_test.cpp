// The fiscal event store against a real Firebird server: what the statements store, which table
// they name, what the existence checks and the PDV lookup answer, and how a failing insert ends.
#include <gtest/gtest.h>

#include "database/sql_dialect.h"
#include "fixture.h"
#include "support/stored_rows.h"
#include "common/daily_log.h"

using namespace integrador;
using testsupport::FirebirdServer;
using testsupport::FirebirdTestDatabase;

namespace {

using dbtest::sampleCFe;
using dbtest::sampleNFCe;

class EventStore : public testsupport::FirebirdSuite {
 protected:
  void SetUp() override {
    INTEGRADOR_NEED_FIREBIRD(server);
    ASSERT_TRUE(db_);
    dir_ = std::make_unique<testsupport::ServiceDir>();
    integ_ = std::make_unique<TDM_INTEGRADOR>();
    dbtest::configureFirebird(*integ_, server, db_->path());
    ASSERT_TRUE(integ_->connectFirebird());
    admin_.open(dbtest::adminLogin(server, *db_));
    for (const char* t : {"TFIS_EVENTO_SAT", "TOFF_EVENTO_SAT", "TFIS_EVENTO_NFCE", "TOFF_EVENTO_NFCE",
                          "TFIS_PDV_EVENTOS", "TOFF_PDV_EVENTOS_WS"}) {
      admin_.execute(std::string("delete from ") + t);
    }
    admin_.commit();
  }

  void TearDown() override {
    admin_.disconnect();
    integ_.reset();
    dir_.reset();
  }

  std::unique_ptr<testsupport::ServiceDir> dir_;
  std::unique_ptr<TDM_INTEGRADOR> integ_;
  FirebirdSession admin_;
};


TEST_F(EventStore, NFCeRowHoldsTheRenderedValues) {
  const RNFCe n = sampleNFCe();
  EXPECT_FALSE(integ_->existsEventoNFCe(n));
  integ_->insertEventoNFCe(n);
  EXPECT_TRUE(integ_->existsEventoNFCe(n));

  // Every value as the record holds it, the quote of the serial included.
  const auto q = admin_.openQuery("select * from TOFF_EVENTO_NFCE");
  testsupport::expectStoredNFCe(*q, n);
  q->next();
  EXPECT_TRUE(q->eof());
  // Empty texts are stored as null, not as empty strings.
  EXPECT_EQ(dbtest::scalar(admin_, "select count(1) N from TOFF_EVENTO_NFCE where TOFF_JUSTIFICATIVA is null and "
                                   "TOFF_MOTIVO is null"),
            1);
  // The row is committed: another connection saw it, and nothing is left open.
  EXPECT_FALSE(integ_->DBSRVFB->inTransaction());
}

TEST_F(EventStore, DuplicateInsertLogsTheStatementRollsBackAndRaises) {
  RNFCe n = sampleNFCe();
  n.Justificativa = "Cancelamento";
  n.Coo = 123;
  integ_->insertEventoNFCe(n);
  const size_t before = dir_->logMessages().size();

  try {
    integ_->insertEventoNFCe(n);
    FAIL() << "a duplicate key must raise";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("PRIMARY or UNIQUE KEY"), std::string::npos) << e.what();
  }
  const auto log = dir_->logMessages();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back(),
            "SQL ERRO>insert into TOFF_EVENTO_NFCE( TOFF_CHAVE_ACESSO, TOFF_NUMERO_NOTA_PK, TOFF_SERIE_NOTA_PK, "
            "TOFF_JUSTIFICATIVA, TOFF_MOTIVO, TOFF_PROTOCOLO, TOFF_PROTOCOLO_TIME, TOFF_SERIAL_VECF_PK, TOFF_CAIXA, "
            "TOFF_UNIDADE_FK_PK, TOFF_DATA, TOFF_HORA, TOFF_NUMERO_MAQUINA, TOFF_INTEGRADO, TOFF_STATUS_SEFAZ_PK, "
            "TOFF_CODIGO_UF, TOFF_MES, TOFF_ANO, TOFF_MODELO, TOFF_DIG_CONTROLE, TOFF_NUMERO_ALEATORIO, TOFF_VERSAO_XML, "
            "TOFF_COO)  values('35240312345678000199650030000045671000045678', 4567, 3, 'Cancelamento', null, "
            "'135240000012345', '05.03.2024 14:07:09', 'AB''C', 7, 12, '05.03.2024', '14:07:09', 99, 'N', 100, 35, "
            "3, 24, 65, 8, 4567, '4.00', '123') ");

  // The failed statement's transaction is gone, on this side and on the server.
  EXPECT_FALSE(integ_->DBSRVFB->inTransaction());
  const int32_t attachment = [&] {
    const auto q = integ_->DBSRVFB->openQuery("select current_connection N from rdb$database");
    return q->asInteger("N");
  }();
  EXPECT_EQ(dbtest::scalar(admin_, "select count(1) N from mon$transactions where mon$attachment_id = " +
                                       std::to_string(attachment)),
            0);
  // And the connection goes on working.
  n.Status = 135;
  integ_->insertEventoNFCe(n);
  EXPECT_EQ(dbtest::rowCount(admin_, "TOFF_EVENTO_NFCE"), 2);
}

TEST_F(EventStore, SatRowsAndTheirKey) {
  RCFe sale = sampleCFe();
  sale.Serial = "SA'T";
  EXPECT_FALSE(integ_->existsEventoSAT(sale));
  integ_->insertEventoSAT(sale);
  EXPECT_TRUE(integ_->existsEventoSAT(sale));

  RCFe cancel = sale;  // same receipt, other operation: a distinct row
  cancel.Operacao = "C";
  EXPECT_FALSE(integ_->existsEventoSAT(cancel));
  integ_->insertEventoSAT(cancel);
  EXPECT_TRUE(integ_->existsEventoSAT(cancel));

  RCFe otherDay = sale;
  otherDay.Data = makeDate(2024, 3, 6);
  EXPECT_FALSE(integ_->existsEventoSAT(otherDay));

  const auto q = admin_.openQuery("select * from TOFF_EVENTO_SAT where TOFF_OPERACAO_PK = 'A'");
  testsupport::expectStoredSat(*q, sale);
}

// Which table a statement names depends on OraclePrefixo; the database kind only picks the
// template, and only the exact "ORACLE" means Oracle.
TEST_F(EventStore, PrefixFollowsOraclePrefixo) {
  struct Case {
    const char* bd;
    int32_t prefixo;
    const char* table;
  } cases[] = {
      {"FIREBIRD", 0, "TOFF_EVENTO_NFCE"}, {"FIREBIRD", 1, "TFIS_EVENTO_NFCE"}, {"FIREBIRD", 2, "TFIS_EVENTO_NFCE"},
      {"oracle", 2, "TFIS_EVENTO_NFCE"},   {"Oracle", 0, "TOFF_EVENTO_NFCE"},   {"", 1, "TFIS_EVENTO_NFCE"},
  };
  int32_t numero = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.bd) + "/" + std::to_string(c.prefixo));
    integ_->FParametroSistema.BD = c.bd;
    integ_->FParametroSistema.OraclePrefixo = c.prefixo;
    RNFCe n = sampleNFCe();
    n.Numero = numero++;
    const int32_t before = dbtest::rowCount(admin_, c.table);
    integ_->insertEventoNFCe(n);
    EXPECT_EQ(dbtest::rowCount(admin_, c.table), before + 1);
    EXPECT_TRUE(integ_->existsEventoNFCe(n));

    RCFe cfe = sampleCFe();
    cfe.Coo = n.Numero;
    integ_->insertEventoSAT(cfe);
    const std::string satTable = std::string(c.table).substr(0, 5) + "EVENTO_SAT";
    EXPECT_EQ(dbtest::scalar(admin_, "select count(1) N from " + satTable + " where " + satTable.substr(0, 5) +
                                         "NUMERO_CUPOM_PK = " + std::to_string(cfe.Coo)),
              1);
    EXPECT_TRUE(integ_->existsEventoSAT(cfe));
  }
}

TEST_F(EventStore, PdvLookupReadsTheTableOfOraclePrefixo) {
  admin_.execute("insert into TOFF_PDV_EVENTOS_WS values ('12345678000199', '05.03.2024', 3, 65, 11, 'OFF-1', 4)");
  admin_.execute("insert into TFIS_PDV_EVENTOS values ('12345678000199', '05.03.2024', 3, 65, 22, 'FIS''2', 8)");
  admin_.commit();
  struct Case {
    const char* bd;
    int32_t prefixo;
    int32_t unidade;
    const char* serial;
    int32_t caixa;
  } cases[] = {{"FIREBIRD", 0, 11, "OFF-1", 4}, {"FIREBIRD", 1, 22, "FIS'2", 8}, {"FIREBIRD", 2, 22, "FIS'2", 8}};
  for (const auto& c : cases) {
    integ_->FParametroSistema.BD = c.bd;
    integ_->FParametroSistema.OraclePrefixo = c.prefixo;
    // Only the day of the movement counts.
    const RPDVEvento e = integ_->getPDVEvento("12345678000199", makeDateTime(2024, 3, 5, 18, 30, 0), 3, 65);
    EXPECT_EQ(e.unidade, c.unidade) << c.prefixo;
    EXPECT_EQ(e.serial, c.serial) << c.prefixo;
    EXPECT_EQ(e.caixa, c.caixa) << c.prefixo;
  }
  integ_->FParametroSistema.OraclePrefixo = 0;
  for (const auto& miss : {integ_->getPDVEvento("12345678000199", makeDate(2024, 3, 6), 3, 65),
                           integ_->getPDVEvento("12345678000199", makeDate(2024, 3, 5), 4, 65),
                           integ_->getPDVEvento("x' or 1=1 --", makeDate(2024, 3, 5), 3, 65)}) {
    EXPECT_EQ(miss.unidade, 0);
    EXPECT_EQ(miss.serial, "");
    EXPECT_EQ(miss.caixa, 0);
  }
}

// Quotes, line breaks, non-ASCII text and SQL look-alikes are stored as they came and never
// change what the statement does.
TEST_F(EventStore, OutsideTextIsStoredExactly) {
  const std::string texts[] = {
      "x'); delete from TOFF_EVENTO_NFCE; --",
      "linha 1\r\nlinha 2\ttab",
      "Cancelamento por erro de digitação — preço € 😀",
      "TFIS_ and TOFF_ in a value",
      "%s %d ''",
  };
  int32_t numero = 100;
  for (const auto& text : texts) {
    RNFCe n = sampleNFCe();
    n.Numero = numero++;
    n.Serial = text.substr(0, 40);
    n.Justificativa = text;
    n.Motivo = text;
    EXPECT_FALSE(integ_->existsEventoNFCe(n));
    integ_->insertEventoNFCe(n);
    EXPECT_TRUE(integ_->existsEventoNFCe(n));
    const auto q = admin_.openQuery("select * from TOFF_EVENTO_NFCE where TOFF_NUMERO_NOTA_PK = " +
                                    std::to_string(n.Numero));
    ASSERT_FALSE(q->eof());
    EXPECT_EQ(q->asString("TOFF_SERIAL_VECF_PK"), n.Serial);
    EXPECT_EQ(q->asString("TOFF_JUSTIFICATIVA"), text);
    EXPECT_EQ(q->asString("TOFF_MOTIVO"), text);
  }
  EXPECT_EQ(dbtest::rowCount(admin_, "TOFF_EVENTO_NFCE"), 5);
  EXPECT_EQ(dbtest::rowCount(admin_, "TFIS_EVENTO_NFCE"), 0);
}

TEST_F(EventStore, ErrorsReachTheCallerWhenNotConnected) {
  integ_->closeConnections();
  EXPECT_FALSE(integ_->DBSRVFB->connected());
  EXPECT_THROW(integ_->existsEventoNFCe(sampleNFCe()), DatabaseError);
  EXPECT_THROW(integ_->getPDVEvento("1", makeDate(2024, 1, 1), 1, 65), DatabaseError);
  EXPECT_THROW(integ_->insertEventoSAT(sampleCFe()), DatabaseError);
  EXPECT_EQ(dir_->logMessages().back().rfind("SQL ERRO>INSERT INTO TOFF_EVENTO_SAT (", 0), 0u);

  // Oracle selected, but no Oracle session open: the statements fail, nothing is stored anywhere.
  ASSERT_TRUE(integ_->connectFirebird());
  integ_->FParametroSistema.BD = "ORACLE";
  EXPECT_THROW(integ_->existsEventoSAT(sampleCFe()), DatabaseError);
  EXPECT_THROW(integ_->insertEventoNFCe(sampleNFCe()), DatabaseError);
  EXPECT_EQ(dir_->logMessages().back().rfind("SQL ERRO>insert into TOFF_EVENTO_NFCE( TOFF_CHAVE_ACESSO,", 0), 0u);
  EXPECT_EQ(dbtest::rowCount(admin_, "TOFF_EVENTO_NFCE"), 0);
}

// More than one matching row still answers true (the back office's own tables may lack the key).
TEST(EventStoreCount, ExistsForZeroOneAndTwoRows) {
  INTEGRADOR_NEED_FIREBIRD(server);
  FirebirdTestDatabase db(server);
  testsupport::ServiceDir dir;
  TDM_INTEGRADOR integ;
  dbtest::configureFirebird(integ, server, db.path());
  integ.FParametroSistema.OraclePrefixo = 1;
  ASSERT_TRUE(integ.connectFirebird());
  FirebirdSession admin;
  admin.open(dbtest::adminLogin(server, db));
  admin.execute("alter table TFIS_EVENTO_NFCE drop constraint PK_TFIS_EVENTO_NFCE");
  admin.commit();

  RNFCe n = sampleNFCe();
  EXPECT_FALSE(integ.existsEventoNFCe(n));
  integ.insertEventoNFCe(n);
  EXPECT_TRUE(integ.existsEventoNFCe(n));
  integ.insertEventoNFCe(n);
  EXPECT_EQ(dbtest::rowCount(admin, "TFIS_EVENTO_NFCE"), 2);
  EXPECT_TRUE(integ.existsEventoNFCe(n));
  admin.disconnect();
  integ.closeConnections();
}

}  // namespace
