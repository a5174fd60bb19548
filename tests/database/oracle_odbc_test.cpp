// The Oracle back office through a real driver manager (unixODBC) and driver, with the private
// PostgreSQL cluster standing in for the Oracle server (schema/postgres-oracle-standin.sql gives
// it a TO_DATE that keeps the time, instr and the units table).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "database/oracle_session.h"
#include "database/sql_dialect.h"
#include "integrator/TDM_INTEGRADOR.h"
#include "support/pg_test_db.h"
#include "support/posix/silent_listener.h"
#include "support/test_env.h"
#include "support/sql_template.h"
#include "support/test_support.h"

using namespace integrador;
using testsupport::PostgresServer;
using testsupport::PostgresTestDatabase;
using testsupport::fillTemplate;
using Clock = std::chrono::steady_clock;

namespace {

// Substring test used by the log checks below; an empty needle always matches.
bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// Builds an NFC-e event whose number the caller picks; the key's last digit is numero % 10, so 30
// and 31 give keys ending in 0 and 1 and two rows never collide on the key. The quote in the
// serial exercises quoting in the generated SQL, and Coo 55 is read back as the text "55".
RNFCe sampleNFCe(int32_t numero) {
  RNFCe n;
  n.Unidade = 12;
  n.Serial = "AB'C";
  n.Serie = 3;
  n.Numero = numero;
  n.Status = 100;
  n.Protocolo = "135240000012345";
  n.ProtocoloTime = makeDateTime(2024, 3, 5, 14, 7, 9);
  n.Chave = "3524031234567800019965003000004567100004567" + std::to_string(numero % 10);
  n.Modelo = 65;
  n.Versao = "4.00";
  n.Caixa = 7;
  n.Data = makeDate(2024, 3, 5);
  n.Hora = "14:07:09";
  n.Coo = 55;
  return n;
}

// Builds a SAT sale whose key ends in 1000 + coo, e.g. coo 40 appends "1040", so each coo used in
// a test gets a key of its own.
RCFe sampleCFe(int32_t coo) {
  RCFe c;
  c.Unidade = 5;
  c.Serial = "900004019";
  c.Coo = coo;
  c.Data = makeDate(2024, 3, 5);
  c.Hora = "10:11:12";
  c.Chave = "3524031234567800019959000900004019000321" + std::to_string(1000 + coo);
  c.Numero = coo;
  c.Sat = "900004019";
  c.Operacao = "A";
  return c;
}

class OracleOdbc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Without a server db_ stays null, and SetUp asserts on it after INTEGRADOR_NEED_POSTGRES.
    if (auto s = testsupport::postgresServer()) db_ = std::make_unique<PostgresTestDatabase>(*s);
  }
  static void TearDownTestSuite() { db_.reset(); }

  void SetUp() override {
    INTEGRADOR_NEED_POSTGRES(server);
    ASSERT_TRUE(db_);
    server_ = server;
    // The integrator reports through env_, whose sleeps and entries later tests inspect.
    integ_ = std::make_unique<TDM_INTEGRADOR>(env_);
    auto& p = integ_->FParametroSistema;
    testsupport::useOracleStandIn(p, server, db_->name());
    p.OraclePrefixo = 0;
    // On failure the last log line is printed, since that is where the integrator puts the
    // connection error.
    ASSERT_TRUE(integ_->connectDatabase()) << (dir_.logMessages().empty() ? "" : dir_.logMessages().back());
    admin_.logon(adminLogon());
    // The database is shared by every test of the suite, so the tables a test writes are emptied
    // before each test and no count depends on an earlier test.
    for (const char* t : {"TFIS_EVENTO_SAT", "TOFF_EVENTO_SAT", "TFIS_EVENTO_NFCE", "TOFF_EVENTO_NFCE",
                          "TFIS_PDV_EVENTOS", "TOFF_PDV_EVENTOS_WS", "tund_unidade"}) {
      admin_.execute(std::string("delete from ") + t);
    }
    admin_.commit();
  }

  // The admin session is closed before the integrator goes, so neither connection outlives the
  // test.
  void TearDown() override {
    admin_.disconnect();
    integ_.reset();
  }

  OracleLogon adminLogon() const { return testsupport::standInLogon(server_, db_->name()); }

  // Reads column N of a one-row query on the admin session, i.e. independently of the integrator's
  // own connection.
  int32_t count(const std::string& sql) {
    const auto q = admin_.openQuery(sql);
    return q->asInteger("N");
  }

  static std::unique_ptr<PostgresTestDatabase> db_;
  PostgresServer server_;
  testsupport::ServiceDir dir_;
  std::unique_ptr<TDM_INTEGRADOR> integ_;
  OdbcOracleSession admin_;
  testsupport::TestEnv env_;
};

// Out-of-class definition of the static declared in the fixture.
std::unique_ptr<PostgresTestDatabase> OracleOdbc::db_;

TEST_F(OracleOdbc, OpenSessionIsReused) {
  auto* session = dynamic_cast<OdbcOracleSession*>(integ_->DBSRV.get());
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->connected());
  EXPECT_FALSE(session->serverIsOracle());  // so no NLS statement was sent
  EXPECT_TRUE(integ_->connectOracle());
  EXPECT_TRUE(integ_->connectDatabase());
  EXPECT_TRUE(dir_.logMessages().empty());
  integ_->closeConnections();
  EXPECT_FALSE(integ_->DBSRV->connected());
}

TEST_F(OracleOdbc, RowsStoredWithToDateLiteralsUnderBothPrefixes) {
  // Prefix 0 writes the TOFF_ tables and 1 the TFIS_ tables; distinct numbers and coos per pass
  // keep the rows apart.
  for (const int32_t prefixo : {0, 1}) {
    SCOPED_TRACE(prefixo);
    integ_->FParametroSistema.OraclePrefixo = prefixo;
    const std::string p = prefixo == 0 ? "TOFF_" : "TFIS_";
    RNFCe n = sampleNFCe(10 + prefixo);
    // A quote, CRLF, a dash outside ASCII and a character outside the BMP all have to round-trip
    // unchanged through the TO_DATE-literal insert.
    n.Justificativa = "Cancelamento por erro de digitação — 'aspas' \r\n😀";
    EXPECT_FALSE(integ_->existsEventoNFCe(n));
    integ_->insertEventoNFCe(n);
    EXPECT_TRUE(integ_->existsEventoNFCe(n));
    const RCFe c = sampleCFe(20 + prefixo);
    EXPECT_FALSE(integ_->existsEventoSAT(c));
    integ_->insertEventoSAT(c);
    EXPECT_TRUE(integ_->existsEventoSAT(c));

    const auto q = admin_.openQuery("select * from " + p + "EVENTO_NFCE where " + p +
                                    "NUMERO_NOTA_PK = " + std::to_string(n.Numero));
    ASSERT_FALSE(q->eof());
    EXPECT_EQ(q->asDateTime(p + "PROTOCOLO_TIME"), makeDateTime(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(q->asDateTime(p + "DATA"), makeDate(2024, 3, 5));
    EXPECT_EQ(q->asString(p + "SERIAL_VECF_PK"), "AB'C");
    EXPECT_EQ(q->asString(p + "JUSTIFICATIVA"), n.Justificativa);
    // MOTIVO is never set: it reads back as "" and is stored as SQL null, which the count below
    // confirms.
    EXPECT_EQ(q->asString(p + "MOTIVO"), "");
    EXPECT_EQ(q->asString(p + "COO"), "55");
    // NUMERO_MAQUINA is not a field of the sample, so the 99 comes from the integrator itself.
    EXPECT_EQ(q->asInteger(p + "NUMERO_MAQUINA"), 99);
    EXPECT_EQ(q->asString(p + "INTEGRADO"), "N");
    EXPECT_EQ(count("select count(1) N from " + p + "EVENTO_NFCE where " + p + "MOTIVO is null"), 1);
    // The SAT date column is matched against a date-only TO_DATE, so a stored time part would make
    // this count 0.
    EXPECT_EQ(count("select count(1) N from " + p + "EVENTO_SAT where " + p + "DATA_PK = TO_DATE('05/03/2024','DD/MM/YYYY')"),
              1);
  }
  // Inserts commit on their own, leaving no transaction open.
  EXPECT_FALSE(integ_->DBSRV->inTransaction());
}

// On this server a failed statement spoils the whole transaction: without the rollback of the
// session that ran it, every later statement would fail too.
TEST_F(OracleOdbc, FailedInsertIsRolledBackAndTheSessionGoesOn) {
  // The second insert of the same record is refused by the server, and the integrator both throws
  // and logs the whole statement.
  const RNFCe n = sampleNFCe(30);
  integ_->insertEventoNFCe(n);
  EXPECT_THROW(integ_->insertEventoNFCe(n), DatabaseError);
  const std::string last = dir_.logMessages().back();
  EXPECT_EQ(last.rfind("SQL ERRO>insert into TOFF_EVENTO_NFCE( TOFF_CHAVE_ACESSO,", 0), 0u) << last;
  // The logged statement shows the two TO_DATE formats (with and without time) and the serial's
  // quote doubled.
  EXPECT_TRUE(contains(last, "TO_DATE('05/03/2024 14:07:09','DD/MM/YYYY HH24:MI:SS'), 'AB''C', 7, 12, "
                             "TO_DATE('05/03/2024','DD/MM/YYYY'), '14:07:09', 99, 'N'"))
      << last;
  // After the failure the integrator has rolled back, so the next insert works and exactly the two
  // good rows exist.
  EXPECT_FALSE(integ_->DBSRV->inTransaction());
  integ_->insertEventoNFCe(sampleNFCe(31));
  EXPECT_TRUE(integ_->existsEventoNFCe(sampleNFCe(31)));
  EXPECT_EQ(count("select count(1) N from TOFF_EVENTO_NFCE"), 2);
}

TEST_F(OracleOdbc, PdvLookupOnOracle) {
  // The two tables hold different unidade values (11 and 22) for the same CNPJ and date, so the
  // result shows which table a prefix reads.
  admin_.execute("insert into TOFF_PDV_EVENTOS_WS values ('12345678000199', TO_DATE('05/03/2024','DD/MM/YYYY'), 3, 65, 11, 'OFF-1', 4)");
  admin_.execute("insert into TFIS_PDV_EVENTOS values ('12345678000199', TO_DATE('05/03/2024','DD/MM/YYYY'), 3, 65, 22, 'FIS-2', 8)");
  admin_.commit();
  // Prefix 0 reads TOFF_PDV_EVENTOS_WS; prefixes 1 and 2 both read TFIS_PDV_EVENTOS. The 09:00
  // time still matches the date-only row.
  for (const auto& [prefixo, unidade] : {std::pair{0, 11}, std::pair{1, 22}, std::pair{2, 22}}) {
    integ_->FParametroSistema.OraclePrefixo = prefixo;
    const RPDVEvento e = integ_->getPDVEvento("12345678000199", makeDateTime(2024, 3, 5, 9, 0, 0), 3, 65);
    EXPECT_EQ(e.unidade, unidade) << prefixo;
  }
  // An unknown CNPJ gives an all-zero/empty record rather than an error.
  const RPDVEvento miss = integ_->getPDVEvento("00000000000000", makeDate(2024, 3, 5), 3, 65);
  EXPECT_EQ(miss.unidade, 0);
  EXPECT_EQ(miss.serial, "");
  EXPECT_EQ(miss.caixa, 0);
}

// The statements of the cancellation readers, in their Oracle forms, read by the column names
// those readers use.
TEST_F(OracleOdbc, CancellationReaderQueries) {
  const RCFe sale = sampleCFe(40);
  integ_->insertEventoSAT(sale);
  const RNFCe n = sampleNFCe(41);
  integ_->insertEventoNFCe(n);

  // SAT sale row: BD "ORACLE" with OraclePrefixo 0 takes the mixed-case Toff_ template.
  const std::string satSql = integ_->adjustTablePrefix(
      fillTemplate("select * from Toff_evento_sat where Toff_CHAVE_ACESSO = %s and Toff_OPERACAO_PK = 'A'",
                   {quotedStr(sale.Chave)}));
  {
    // The integrator's own configured session runs the template after the prefix has been applied,
    // as the readers do.
    const auto q = integ_->configuredSession().openQuery(satSql);
    ASSERT_FALSE(q->eof());
    // Column names are prefixed the way adjustTablePrefix maps "TOFF_" under the current setting,
    // so the test reads them as the readers would.
    const std::string p = integ_->adjustTablePrefix("TOFF_");
    EXPECT_EQ(q->asInteger(p + "UNIDADE_FK_PK"), 5);
    EXPECT_EQ(q->asString(p + "SERIAL_PK"), "900004019");
    EXPECT_EQ(q->asInteger(p + "NUMERO_CUPOM_PK"), 40);
    EXPECT_EQ(q->asDateTime(p + "DATA_PK"), makeDate(2024, 3, 5));
    EXPECT_EQ(q->asString(p + "SERIE_SAT"), "900004019");
    // One sale, one row: the key and operation 'A' pick out exactly this record.
    q->next();
    EXPECT_TRUE(q->eof());
  }
  // NFC-e rows of a key.
  for (const int32_t prefixo : {0, 2}) {
    integ_->FParametroSistema.OraclePrefixo = prefixo;
    const bool off = prefixo == 0;
    const std::string sql = integ_->adjustTablePrefix(fillTemplate(
        off ? "select * from TOFF_EVENTO_NFCE where TOFF_CHAVE_ACESSO = %s" : "select * from TFIS_EVENTO_NFCE where TFIS_CHAVE_ACESSO = %s",
        {quotedStr(n.Chave)}));
    const auto q = integ_->configuredSession().openQuery(sql);
    if (off) {
      ASSERT_FALSE(q->eof());
      // The TFIS_ column name is passed through adjustTablePrefix so that, under prefix 0, it
      // names the TOFF_ column of the row just read.
      EXPECT_EQ(q->asInteger(integ_->adjustTablePrefix("TFIS_STATUS_SEFAZ_PK")), 100);
      EXPECT_EQ(q->asInteger("TOFF_NUMERO_NOTA_PK"), 41);
      EXPECT_EQ(q->asDateTime("TOFF_DATA"), makeDate(2024, 3, 5));
      EXPECT_EQ(q->asString("TOFF_VERSAO_XML"), "4.00");
    } else {
      EXPECT_TRUE(q->eof());  // OraclePrefixo 2 reads TFIS_EVENTO_NFCE, where nothing is stored
    }
  }
}

TEST_F(OracleOdbc, UnitsQueryWithAndWithoutRoots) {
  // An empty units table gives an empty list, not an error.
  EXPECT_EQ(integ_->loadUnitCNPJs(), "");
  for (const char* cnpj : {"87654321000155", "12345678000280", "12345678000199"}) {
    admin_.execute(std::string("insert into tund_unidade values ('") + cnpj + "')");
  }
  admin_.commit();
  struct Case {
    const char* roots;
    const char* list;
  } cases[] = {
      {"", "12345678000199,12345678000280,87654321000155"},
      {"12345678", "12345678000199,12345678000280"},
      {"87654321;12345678", "12345678000199,12345678000280,87654321000155"},
      {"99999999", ""},
      {"1234'5678", ""},
  };
  for (const auto& c : cases) {
    integ_->FParametroSistema.DfeRaizCNPJ = c.roots;
    EXPECT_EQ(integ_->loadUnitCNPJs(), c.list) << c.roots;
  }

  // Through the parameters: the roots win over the list.
  testsupport::writeFile(dir_.path() + "Parametros.ini",
                         "[Params]\r\nBD=ORACLE\r\n[Oracle]\r\nHost=" + server_.host + "\r\nPort=" +
                             std::to_string(server_.port) + "\r\nInstance=" + db_->name() + "\r\nUsuario=" +
                             server_.user + "\r\nSenha=" + server_.password + "\r\nConexaoODBC=" +
                             testsupport::postgresOdbcTemplate() +
                             "\r\n[TIRdfe]\r\nListaRaizCNPJ=87654321\r\nListaCNPJ=11111111111111\r\n");
  // readParameters reads Parametros.ini from the service folder; ListaRaizCNPJ=87654321 keeps only
  // the matching unit, and ListaCNPJ is ignored.
  integ_->readParameters(false);
  EXPECT_EQ(integ_->FParametroSistema.DfeListaCNPJ, "87654321000155");

  // A refused query is logged and gives no list; the reader goes on. (The suite shares the
  // database: the table comes back at once.)
  admin_.execute("alter table tund_unidade rename to tund_unidade_fora");
  admin_.commit();
  // Rename the table back at once: the database is shared, so later tests need it.
  EXPECT_NO_THROW(integ_->readParameters(false));
  admin_.execute("alter table tund_unidade_fora rename to tund_unidade");
  admin_.commit();
  // A refused units query leaves the list empty.
  EXPECT_EQ(integ_->FParametroSistema.DfeListaCNPJ, "");
  const auto log = dir_.logMessages();
  ASSERT_GE(log.size(), 3u);
  // The third-last log line carries the server error; the second-last reports the empty list.
  EXPECT_EQ(log[log.size() - 3].rfind("Erro ao carregar as unidades: ", 0), 0u) << log[log.size() - 3];
  EXPECT_EQ(log[log.size() - 2], "Lista de Cnpjs disponíveis na base: ");
}

TEST_F(OracleOdbc, RefusedLoginLogsWithoutThePassword) {
  TDM_INTEGRADOR other;
  other.FParametroSistema = integ_->FParametroSistema;
  other.FParametroSistema.OracleSenha = "Wr0ng-Pg-Secret";
  // A wrong password makes connectDatabase return false and write exactly one log line.
  EXPECT_FALSE(other.connectDatabase());
  const auto log = dir_.logMessages();
  ASSERT_EQ(log.size(), 1u);
  // The line names host:port:instance and carries the server's own message.
  EXPECT_EQ(log[0].rfind("Erro ao tentar conectar em: " + server_.host + ":" + std::to_string(server_.port) + ":" +
                             db_->name() + "\r\nMensagem de Erro: ",
                         0),
            0u);
  EXPECT_TRUE(contains(log[0], "password authentication failed")) << log[0];
  // Neither the wrong password nor the real one may appear anywhere in the log file's bytes.
  EXPECT_FALSE(contains(dir_.logBytes(), "Wr0ng-Pg-Secret"));
  EXPECT_FALSE(contains(dir_.logBytes(), server_.password));
}

// A password with the connection string's own delimiters still logs on, and cannot add
// attributes of its own.
TEST_F(OracleOdbc, PasswordWithDelimitersTravelsBraced) {
  // A role named after the process id, so parallel runs against one server do not clash; it is
  // dropped before and after.
  const std::string role = "u_" + std::to_string(::getpid());
  // The password holds ';', '}', '{', '=' and a trailing blank, each of which would end or change
  // an unbraced attribute.
  const std::string password = "pa;ss}{w=rd ";
  testsupport::runPsql(server_, "postgres", "DROP ROLE IF EXISTS " + role);
  testsupport::runPsql(server_, "postgres", "CREATE ROLE " + role + " LOGIN PASSWORD " + quotedStr(password));
  TDM_INTEGRADOR other;
  other.FParametroSistema = integ_->FParametroSistema;
  other.FParametroSistema.OracleUsuario = role;
  other.FParametroSistema.OracleSenha = password;
  EXPECT_TRUE(other.connectDatabase()) << (dir_.logMessages().empty() ? "" : dir_.logMessages().back());
  other.closeConnections();
  testsupport::runPsql(server_, "postgres", "DROP ROLE IF EXISTS " + role);

  OracleLogon l;
  l.host = "h";
  l.port = "1521";
  l.instance = "XE";
  l.user = "u";
  l.password = "x;Driver={Evil}";
  // Worked example: the password x;Driver={Evil} is wrapped in braces and its '}' doubled, giving
  // {x;Driver={Evil}}}, so the driver sees one PWD value and no second Driver.
  EXPECT_EQ(buildOdbcConnectionString("Driver={Oracle};DBQ={host}:{port}/{instance};UID={user};PWD={password}", l),
            "Driver={Oracle};DBQ=h:1521/XE;UID=u;PWD={x;Driver={Evil}}}");
}

// The application user's logon on the stand-in (its template fixes the port, since this path
// always names 1521): the default password logs on; a rejected one is no "ORA-01017:" here, so
// it pauses instead of walking.
TEST_F(OracleOdbc, AppUserLogonWithTheDefaultPassword) {
  // Creates the application role if missing and sets its password, so the test works on a fresh or
  // reused cluster.
  testsupport::runPsql(server_, "postgres",
                       "DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'appuser') THEN "
                       "CREATE ROLE appuser LOGIN; END IF; END $$");
  testsupport::runPsql(server_, "postgres", "ALTER ROLE appuser PASSWORD 'kvt8051'");
  TDM_INTEGRADOR app(env_);
  app.FParametroSistema = integ_->FParametroSistema;
  // Selects the encrypted-credential path for the application user; no indice.txt must be written
  // on success.
  app.FParametroSistema.OracleSenhaCriptografada = 1;
  // The template fixes the real port instead of the one this logon path names.
  app.FParametroSistema.OracleConexaoODBC =
      "Driver=" + testsupport::standInOdbcDriver() + ";Server={host};Port=" + std::to_string(server_.port) +
      ";Database={instance};Uid={user};Pwd={password}";
  EXPECT_TRUE(app.connectDatabase());
  EXPECT_TRUE(app.FOracleAtivo);
  EXPECT_FALSE(testsupport::exists(dir_.path() + "indice.txt"));
  {
    const auto q = app.DBSRV->openQuery("select current_user N");
    // The session is really logged on as the application user; the column name is matched in any
    // case.
    EXPECT_EQ(q->asString("n"), "appuser");
  }
  app.FParametroSistema.OracleSenhaPadrao = "not-the-password";
  // With a wrong default password the logon fails with one "Oracle: " log line and a single 30000
  // ms pause, and the back office is marked inactive.
  EXPECT_FALSE(app.connectDatabase());
  const auto log = dir_.logMessages();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("Oracle: ", 0), 0u);
  EXPECT_EQ(env_.sleeps, (std::vector<int>{30000}));
  EXPECT_FALSE(app.FOracleAtivo);
}

TEST_F(OracleOdbc, SessionReadsValuesAndUndoesOnRollback) {
  // One row mixing a count, a timestamp, a decimal, a typed null and non-ASCII text, to check each
  // reader's conversion.
  const auto q = admin_.openQuery(
      "select count(1) EXISTE, TO_DATE('05/03/2024 14:07:09','DD/MM/YYYY HH24:MI:SS') D, 12.5 V, "
      "cast(null as integer) NN, 'ção' T from tund_unidade");
  ASSERT_FALSE(q->eof());
  // Column lookup ignores case.
  EXPECT_EQ(q->asInteger("existe"), 0);
  EXPECT_EQ(q->asInteger("EXISTE"), 0);
  EXPECT_EQ(q->asDateTime("D"), makeDateTime(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(q->asString("V"), "12.5");
  // 12.5 reads as the text "12.5" and rounds to 13 as an integer; a null integer reads as 0.
  EXPECT_EQ(q->asInteger("V"), 13);
  EXPECT_EQ(q->asInteger("NN"), 0);
  EXPECT_EQ(q->asString("T"), "ção");
  // Text that is not a number and a column not in the result both raise DatabaseError.
  EXPECT_THROW(q->asInteger("T"), DatabaseError);
  EXPECT_THROW(q->asString("MISSING"), DatabaseError);
  q->next();
  EXPECT_TRUE(q->eof());

  // A broken UTF-8 sequence in a statement's text reaches the server as U+FFFD and nothing
  // after it is lost; it never turns into another character.
  for (const auto& [bytes, read] :
       {std::pair<std::string, std::string>{"a\xF8\x80\x80z", "a\uFFFD\uFFFD\uFFFDz"},
        {"a\xE0\x80\x80z", "a\uFFFDz"},
        {"a\xC3z", "a\uFFFDz"}}) {
    const auto t = admin_.openQuery("select '" + bytes + "' T");
    EXPECT_EQ(t->asString("T"), read);
  }

  // The insert opens a transaction, and the rollback leaves the table empty again.
  admin_.execute("insert into tund_unidade values ('11111111000111')");
  EXPECT_TRUE(admin_.inTransaction());
  admin_.rollback();
  EXPECT_EQ(count("select count(1) N from tund_unidade"), 0);
}

// A server that takes the connection and never answers: the login time-out ends the logon.
TEST(OracleOdbcTimeout, SilentListenerEndsAtTheLoginTimeout) {
  // The listener accepts connections and never replies, so only the 2-second login time-out can
  // end the logon.
  const testsupport::SilentListener listener;

  OracleLogon l;
  l.host = "127.0.0.1";
  l.port = std::to_string(listener.port());
  l.instance = "nothing";
  l.user = "u";
  l.password = "p";
  l.connectionTemplate = testsupport::postgresOdbcTemplate();
  l.loginTimeoutSeconds = 2;
  OdbcOracleSession session;
  const auto t0 = Clock::now();
  EXPECT_THROW(session.logon(l), DatabaseError);
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  // The lower bound shows the time-out, not an early error, ended the call; the upper bound allows
  // for driver overhead.
  EXPECT_GE(took, 1.5);
  EXPECT_LT(took, 8.0);
  EXPECT_FALSE(session.connected());
}

}  // namespace

namespace {

// A driver that refuses to disconnect (it still holds a transaction) is asked again after a
// rollback; one that refuses for good is told once in the log. Either way the session is closed.
TEST_F(OracleOdbc, RefusedDisconnectIsRetriedThenTold) {
  // "once" makes the driver refuse a single disconnect, which the retry after rollback absorbs
  // silently; "always" refuses every time and must be logged exactly once.
  struct Case {
    const char* mode;
    bool told;
  } cases[] = {{"once", false}, {"always", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TDM_INTEGRADOR other(env_);
    other.FParametroSistema = integ_->FParametroSistema;
    ASSERT_TRUE(other.connectDatabase());
    // Only the messages written by closeConnections are counted.
    env_.entries.clear();
    ::setenv("INTEGRADOR_PROFILE_REFUSE_DISCONNECT", c.mode, 1);
    // The refusal mode is set only around this call, so connecting before and after is unaffected.
    other.closeConnections();
    ::unsetenv("INTEGRADOR_PROFILE_REFUSE_DISCONNECT");
    EXPECT_FALSE(other.DBSRV->connected());
    std::vector<std::string> told;
    for (const auto& e : env_.entries)
      if (e.message.find("ODBC: the driver refused to disconnect") != std::string::npos) told.push_back(e.message);
    if (c.told) {
      ASSERT_EQ(told.size(), 1u);
      // The logged line carries both the driver's state message and the note that the handles
      // could not be freed.
      EXPECT_NE(told[0].find("Invalid transaction state"), std::string::npos) << told[0];
      EXPECT_NE(told[0].find("the connection's handles could not be freed"), std::string::npos) << told[0];
    } else {
      EXPECT_TRUE(told.empty()) << told[0];
    }
    // The old connection's fate does not block a new one on the same integrator.
    EXPECT_TRUE(other.connectDatabase());  // a new connection, whatever became of the old one
    other.closeConnections();
  }
}

}  // namespace
